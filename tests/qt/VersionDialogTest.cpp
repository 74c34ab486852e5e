// The version dialog as the main window's "バージョン" button shows it.
#include <QGuiApplication>
#include <QLabel>
#include <QProcessEnvironment>
#include <QScreen>

#include "qt/TButton.h"
#include "qt/Unit1.h"
#include "qt/Unit3.h"
#include "tests/support/UiTestSupport.h"

using namespace uitest;

namespace {

// One call the urlOpener installed in init received: the widget passed as owner and the address,
// so a test can check what would have been opened without anything being launched.
struct Opened {
  QWidget* owner;
  QString address;
};

}  // namespace

class VersionDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test slot. It clears the record and builds a fresh TForm1 from an ini written
  // to the workspace, with the fixed clock and an opener that only appends to opened_. cleanup
  // destroys the form after each slot, so every slot meets a dialog not yet made.
  void init() {
    opened_.clear();
    form1_ = std::make_unique<TForm1>(
        ErrorDisplay(), TForm1Options{.iniPath = workspace_.WriteIni().toStdString(),
                                      .clock = &clock_,
                                      .urlOpener = [this](QWidget* owner, const QString& address) {
                                        opened_.push_back({owner, address});
                                      }});
    // form3_ does not own the dialog; each slot learns it anew from the widget ModalAnswer hands
    // over.
    form3_ = nullptr;  // made when バージョン first opens it
    form1_->show();
  }

  void cleanup() { form1_.reset(); }

  // Each row runs showingAndAddress once, with the key that must close the dialog from its focused
  // OK button.
  void showingAndAddress_data() {
    QTest::addColumn<int>("closeKey");
    QTest::newRow("Enter on OK closes") << int{Qt::Key_Return};
    QTest::newRow("Space on OK closes") << int{Qt::Key_Space};
  }

  // The first showing centred on the screen, the version text, the address opened
  // on a click with the dialog staying open, and the keys: Escape does nothing,
  // Enter or Space on the focused OK closes.
  void showingAndAddress() {
    QFETCH(int, closeKey);
    QString version;
    QString focus;
    QPoint centre;
    bool fits = false;
    bool openAfterClick = false;
    bool openAfterEscape = false;
    // Button5's click returns only once the dialog has closed, so everything is read while it is
    // shown and kept in locals, then checked after modal.Done().
    ModalAnswer modal(IsForm3, [&](QWidget* w) {
      form3_ = static_cast<TForm3*>(w);
      QVERIFY(Activate(form3_));
      centre = form3_->frameGeometry().center();
      version = form3_->Label2->text();
      // fits needs Label2 at exactly 73,29 and InkOutside to report false for it.
      fits = form3_->Label2->pos() == QPoint(73, 29) && !InkOutside(*form3_->Label2);
      focus = QApplication::focusWidget()->objectName();
      Snapshot();
      QTest::mouseClick(form3_->Label3, Qt::LeftButton);
      openAfterClick = form3_->isVisible();
      // Escape goes to whatever has focus, and the dialog must still be visible afterwards.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      openAfterEscape = form3_->isVisible();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key(closeKey));
    });
    form1_->Button5->click();
    QVERIFY(modal.Done());
    QCOMPARE(form3_->parent(), form1_.get());
    // Up to two pixels in total over both axes is allowed between the dialog's frame centre and
    // the centre of the screen's available area.
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((centre - screenCentre).manhattanLength() <= 2,
             qPrintable(QString("%1,%2").arg(centre.x()).arg(centre.y())));
    QCOMPARE(version, QStringLiteral("Telvaro Ver 0.1 2004-01-03"));
    QCOMPARE(version, form1_->windowTitle());
    QVERIFY(fits);
    QCOMPARE(focus, QStringLiteral("Button1"));
    QVERIFY(openAfterClick);
    QVERIFY(openAfterEscape);
    QVERIFY(!form3_->isVisible());
    // The single click on Label3 must give exactly one call, with the dialog as owner.
    QCOMPARE(opened_.size(), std::size_t{1});
    QCOMPARE(opened_[0].owner, form3_);
    QCOMPARE(opened_[0].address, QStringLiteral("https://example.com/telvaro/"));
    QCOMPARE(form3_->Label3->text(), opened_[0].address);
    QCOMPARE(form3_->Label3->cursor().shape(), Qt::PointingHandCursor);
  }

  // The close box is OK; the next showing keeps the place the user left it at.
  void closeBoxAndLaterShowing() {
    QPoint moved;
    // The first showing is moved to 30,40 and then closed through close(); that ends the modal
    // showing as OK does.
    ModalAnswer first(IsForm3, [&](QWidget* w) {
      form3_ = static_cast<TForm3*>(w);
      form3_->move(30, 40);
      moved = form3_->pos();
      form3_->close();
    });
    form1_->Button5->click();
    QVERIFY(first.Done());
    QVERIFY(!form3_->isVisible());

    // Overwritten so that the second showing proves the version text is set again each time the
    // dialog opens.
    form3_->Label2->setText("Label2");
    QPoint again;
    QString version;
    // This matcher accepts only the same pointer, so it also proves that Button5 shows the dialog
    // it made before.
    ModalAnswer second([this](QWidget* w) { return w == form3_; },
                       [&](QWidget*) {
                         again = form3_->pos();
                         version = form3_->Label2->text();
                         form3_->Button1->click();
                       });
    form1_->Button5->click();
    QVERIFY(second.Done());
    QCOMPARE(again, moved);
    QCOMPARE(version, QStringLiteral("Telvaro Ver 0.1 2004-01-03"));
    // Neither showing clicks the address, so the opener is never called.
    QVERIFY(opened_.empty());
  }

 private:
  static bool IsForm3(QWidget* widget) { return qobject_cast<TForm3*>(widget) != nullptr; }
  void Snapshot() {
    const QString shots = QProcessEnvironment::systemEnvironment().value("TELVARO_SCREENSHOT_DIR");
    // Saves a picture only when the environment variable is set and not empty; otherwise nothing
    // is written.
    if (!shots.isEmpty()) form3_->grab().save(shots + "/Form3-shown.png");
  }

  Workspace workspace_;
  FixedClock clock_;
  std::vector<Opened> opened_;
  std::unique_ptr<TForm1> form1_;
  TForm3* form3_ = nullptr;
};

TELVARO_UI_TEST_MAIN(VersionDialogTest)
#include "VersionDialogTest.moc"
