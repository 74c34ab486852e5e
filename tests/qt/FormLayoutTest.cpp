// Every control of the three forms where the design has it, and the forms' frames.
#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <memory>

#include "qt/Fonts.h"
#include "qt/TButton.h"
#include "qt/TSpinEdit.h"
#include "qt/TelvaroIcon.h"
#include "qt/Unit1.h"
#include "qt/Unit2.h"
#include "qt/Unit3.h"
#include "tests/support/UiTestSupport.h"

using namespace uitest;

namespace {

QString ControlText(QWidget* control) {
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
  if (auto* spin = qobject_cast<TSpinEdit*>(control)) return spin->Text();
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
  return {};
}

// The named control that owns a focus widget (a spin edit's field, a combo's edit part).
QString ControlOf(QWidget* focus, QWidget* form) {
  for (QWidget* w = focus; w != nullptr && w != form; w = w->parentWidget()) {
    if (w->parentWidget() == form) return w->objectName();
  }
  return {};
}

// How much wider than designed a label may grow: a Japanese caption a pixel or
// two in the stand-in face, a Latin one more.
constexpr int kJapanese = 4;
constexpr int kLatin = 24;
constexpr int kAddress = 16;

}  // namespace

class FormLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    ini_ = workspace_.WriteIni();
    form1_ = std::make_unique<TForm1>(
        ErrorDisplay(), TForm1Options{.iniPath = ini_.toStdString(), .clock = &clock_});
    // Made as their buttons first open them.
    form2_ = &form1_->Form2();
    form3_ = &form1_->Form3();
  }

  void cleanupTestCase() { form1_.reset(); }

  void controls_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("widthGrowth");  // how much wider a label may grow

    auto row = [](const char* form, const char* name, const char* cls, QRect geometry,
                  const QString& text, bool visible = true, int widthGrowth = kJapanese) {
      QTest::addRow("%s.%s", form, name) << QString(form) << QString(name) << QString(cls)
                                         << geometry << text << visible << widthGrowth;
    };
    row("Form1", "Label10", "QLabel", {22, 21, 54, 12}, "ステータス");
    row("Form1", "Edit2", "QLineEdit", {95, 15, 219, 20}, "");
    row("Form1", "Label1", "QLabel", {102, 53, 36, 12}, "実行中", false);
    row("Form1", "Button4", "TButton", {9, 44, 75, 25}, "設定");
    row("Form1", "Button2", "TButton", {157, 44, 75, 25}, "実行");
    row("Form1", "Button3", "TButton", {239, 44, 75, 25}, "停止");
    row("Form1", "Button1", "TButton", {9, 85, 75, 25}, "終了");
    row("Form1", "Button5", "TButton", {239, 85, 75, 25}, "バージョン");

    row("Form2", "Label1", "QLabel", {13, 20, 50, 12}, "IPアドレス");
    row("Form2", "Edit1", "QLineEdit", {88, 14, 141, 20}, "000.000.000.000");
    row("Form2", "Label2", "QLabel", {14, 50, 55, 12}, "ポート番号");
    row("Form2", "SpinEdit1", "TSpinEdit", {88, 44, 141, 21}, "5000");
    row("Form2", "Label3", "QLabel", {14, 79, 66, 12}, "繰り返し間隔");
    row("Form2", "SpinEdit2", "TSpinEdit", {88, 73, 141, 21}, "1");
    row("Form2", "Label8", "QLabel", {232, 78, 20, 12}, "[秒]");
    row("Form2", "Label4", "QLabel", {13, 109, 61, 12}, "タイムアウト");
    row("Form2", "SpinEdit3", "TSpinEdit", {88, 103, 141, 21}, "100");
    row("Form2", "Label9", "QLabel", {232, 109, 37, 12}, "[ミリ秒]");
    row("Form2", "Label5", "QLabel", {14, 138, 57, 12}, "デバイス名");
    row("Form2", "ComboBox1", "QComboBox", {88, 133, 141, 20}, "ComboBox1");
    row("Form2", "Label6", "QLabel", {13, 168, 64, 12}, "先頭アドレス");
    row("Form2", "SpinEdit4", "TSpinEdit", {88, 163, 141, 21}, "0");
    row("Form2", "Label11", "QLabel", {232, 169, 44, 12}, "[10進数]");
    row("Form2", "Label7", "QLabel", {13, 197, 24, 12}, "個数");
    row("Form2", "SpinEdit5", "TSpinEdit", {88, 192, 141, 21}, "1");
    row("Form2", "Button1", "TButton", {10, 224, 75, 25}, "OK");
    row("Form2", "Button2", "TButton", {183, 224, 75, 25}, "キャンセル");

    row("Form3", "Image1", "QLabel", {12, 20, 32, 32}, "");
    row("Form3", "Label2", "QLabel", {73, 29, 33, 12}, "Label2", true, kLatin);
    row("Form3", "Label1", "QLabel", {38, 74, 179, 12}, "Copyright 2004 Telvaro developers", true,
        kLatin);
    row("Form3", "Label3", "QLabel", {37, 92, 185, 12}, "https://example.com/telvaro/", true,
        kAddress);
    row("Form3", "Button1", "TButton", {160, 120, 75, 25}, "OK");
  }

  void controls() {
    QFETCH(QString, form);
    QFETCH(QString, name);
    QWidget* owner = Form(form);
    auto* control = owner->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY2(control != nullptr, qPrintable(name));
    QTEST(QString(control->metaObject()->className()), "className");
    QFETCH(QRect, geometry);
    const QRect actual = control->geometry();
    if (qobject_cast<QLabel*>(control) != nullptr) {
      // A label keeps its place and at least its designed size, and grows only a little.
      constexpr int kHeightGrowth = 2;
      QFETCH(int, widthGrowth);
      const QString size = QString("%1 x %2").arg(actual.width()).arg(actual.height());
      QCOMPARE(actual.topLeft(), geometry.topLeft());
      QVERIFY2(actual.width() >= geometry.width(), qPrintable(size));
      QVERIFY2(actual.width() <= geometry.width() + widthGrowth, qPrintable(size));
      QVERIFY2(actual.height() >= geometry.height(), qPrintable(size));
      QVERIFY2(actual.height() <= geometry.height() + kHeightGrowth, qPrintable(size));
    } else {
      QCOMPARE(actual, geometry);
    }
    QTEST(ControlText(control), "text");
    QVERIFY(control->isEnabled());
    QTEST(control->isVisibleTo(owner), "visible");
  }

  void forms_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QSize>("clientSize");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Form1") << "Form1" << QSize(324, 124) << "Telvaro Ver 0.1 2004-01-03";
    QTest::newRow("Form2") << "Form2" << QSize(325, 258) << "設定";
    QTest::newRow("Form3") << "Form3" << QSize(247, 154) << "Version";
  }

  void forms() {
    QFETCH(QString, form);
    QFETCH(QSize, clientSize);
    QWidget* owner = Form(form);
    QCOMPARE(owner->objectName(), form);
    QTEST(owner->windowTitle(), "caption");
    QCOMPARE(owner->size(), clientSize);
    QCOMPARE(owner->minimumSize(), clientSize);
    QCOMPARE(owner->maximumSize(), clientSize);

    const Qt::WindowFlags flags = owner->windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));

    // The designed face, or the one installed that stands for it, asked for directly.
    QCOMPARE(owner->font().family(), FormFont().family());
    QVERIFY(owner->font().family() == FormFontFamily() ||
            !QFontDatabase::hasFamily(FormFontFamily()));
    QCOMPARE(owner->font().pixelSize(), 12);
    QCOMPARE(owner->windowIcon().pixmap(32, 32).toImage(), TelvaroIcon().toImage());
    // What a taskbar shows for the window: the application's title, not the caption.
    QCOMPARE(owner->windowIconText(), QString::fromLatin1(kTitle));
    QCOMPARE(QCoreApplication::applicationName(), QString::fromLatin1(kTitle));
  }

  void fontCoversCaptions() {
    // The designed face is missing here; what stands in must be a Japanese one.
    const QFontInfo info(FormFont());
    QVERIFY2(QFontDatabase::families(QFontDatabase::Japanese).contains(info.family()),
             qPrintable(info.family()));
    QCOMPARE(info.pixelSize(), 12);
    const QFontMetrics metrics(FormFont());
    for (const char* formName : {"Form1", "Form2", "Form3"}) {
      for (QWidget* control : Form(formName)->findChildren<QWidget*>()) {
        for (const QChar c : ControlText(control)) {
          QVERIFY2(metrics.inFont(c), qPrintable(control->objectName() + ": " + QString(c)));
        }
      }
    }
  }

  void icon() {
    const QImage image = TelvaroIcon().toImage();
    QCOMPARE(image.size(), QSize(32, 32));
    QSet<QRgb> colours;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) colours.insert(image.pixel(x, y));
    }
    QVERIFY(colours.size() > 2);
    QVERIFY(colours.size() <= 17);  // 16 colours and the transparent mask
    auto* image1 = form3_->findChild<QLabel*>("Image1");
    QCOMPARE(image1->pixmap().toImage(), image);
  }

  void tabOrder_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("Form1") << "Form1"
                           << QStringList{"Button4", "Button2", "Button3", "Button1", "Button5"};
    QTest::newRow("Form2") << "Form2" << QStringList{"Edit1",     "SpinEdit1", "SpinEdit2",
                                                     "SpinEdit3", "ComboBox1", "SpinEdit4",
                                                     "SpinEdit5", "Button1",   "Button2"};
    QTest::newRow("Form3") << "Form3" << QStringList{"Button1"};
  }

  void tabOrder() {
    QFETCH(QString, form);
    QFETCH(QStringList, order);
    QWidget* owner = Form(form);
    owner->show();
    QVERIFY(Activate(owner));
    owner->findChild<QWidget*>(order.first())->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (qsizetype i = 0; i <= order.size(); ++i) {
      visited << ControlOf(QApplication::focusWidget(), owner);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    owner->hide();
    QCOMPARE(visited, order + QStringList{order.first()});
  }

  // Tab passes the status line by either way; a click focuses it, so its text can
  // be selected and copied, but not changed.
  void statusLineFocusedByClickOnly() {
    const QString status = QStringLiteral("UDP-Unresponced. Retrying.");
    form1_->Program().SetStatusText(status.toStdString());
    form1_->show();
    QVERIFY(Activate(form1_.get()));
    form1_->Button5->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form1_->Button5, Qt::Key_Tab);
    const QString afterTab = ControlOf(QApplication::focusWidget(), form1_.get());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    const QString afterBacktab = ControlOf(QApplication::focusWidget(), form1_.get());

    QLineEdit* edit2 = form1_->Edit2;
    QTest::mouseClick(edit2, Qt::LeftButton);
    const bool clickFocused = QApplication::focusWidget() == edit2;
    QGuiApplication::clipboard()->clear();
    QTest::keyClicks(edit2, "x");
    QTest::keyClick(edit2, Qt::Key_Backspace);
    QTest::keyClick(edit2, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit2, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    const QString shown = edit2->text();
    QTest::keyClick(edit2, Qt::Key_Tab);
    const QString afterEdit2 = ControlOf(QApplication::focusWidget(), form1_.get());
    form1_->hide();
    form1_->Program().SetStatusText("");

    QCOMPARE(afterTab, QStringLiteral("Button4"));
    QCOMPARE(afterBacktab, QStringLiteral("Button5"));
    QVERIFY(clickFocused);
    QCOMPARE(shown, status);
    QCOMPARE(copied, status);
    QCOMPARE(afterEdit2, QStringLiteral("Button4"));
  }

  // No label loses ink at its right edge, no button caption runs past its bevel;
  // the pictures are kept for a look when TELVARO_SCREENSHOT_DIR names a directory.
  void captionsFit() {
    const QString shots = QProcessEnvironment::systemEnvironment().value("TELVARO_SCREENSHOT_DIR");
    for (const char* formName : {"Form1", "Form2", "Form3"}) {
      QWidget* owner = Form(formName);
      owner->show();
      QVERIFY(QTest::qWaitForWindowExposed(owner));
      if (!shots.isEmpty()) owner->grab().save(QString("%1/%2.png").arg(shots, formName));
      for (QWidget* control : owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QString text = ControlText(control);
        if (text.isEmpty()) continue;
        const QString where = QString("%1.%2").arg(formName, control->objectName());
        if (auto* label = qobject_cast<QLabel*>(control)) {
          QVERIFY2(!InkOutside(*label), qPrintable(where));
        } else {
          const int ink = control->fontMetrics().tightBoundingRect(text).width();
          QVERIFY2(ink <= control->width() - 8, qPrintable(where));
        }
      }
      owner->hide();
    }
  }

 private:
  QWidget* Form(const QString& name) {
    if (name == "Form1") return form1_.get();
    if (name == "Form2") return form2_;
    return form3_;
  }

  Workspace workspace_;
  FixedClock clock_;
  QString ini_;
  std::unique_ptr<TForm1> form1_;
  TForm2* form2_ = nullptr;
  TForm3* form3_ = nullptr;
};

TELVARO_UI_TEST_MAIN(FormLayoutTest)
#include "FormLayoutTest.moc"
