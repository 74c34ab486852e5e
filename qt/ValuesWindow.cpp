#include "qt/ValuesWindow.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "runtime/Texts.h"
#include "present/ValuesDesign.h"
#include "qt/Fonts.h"
#include "qt/TButton.h"
#include "qt/TelvaroIcon.h"
#include "qt/TrendPlot.h"

namespace {

constexpr QSize kFirstSize{telvaro::kValuesFirstWidth, telvaro::kValuesFirstHeight};

QString Shown(telvaro::TextId id) {
  return QString::fromStdString(telvaro::Text(id));
}

// The path as the file system takes it.
std::string FileName(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// One line of text in the rectangle, vertically centred.
void DrawLine(QPainter& painter, const QFontMetrics& metrics, const QRect& rect,
              const QString& text, Qt::Alignment horizontal) {
  const int x = horizontal == Qt::AlignRight ? rect.right() + 1 - metrics.horizontalAdvance(text)
                                             : rect.left();
  painter.drawText(x, rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent(), text);
}

// Types files by their names alone. Qt's own provider reads a file's first bytes when its
// name does not tell, and a file that blocks on read (/proc/kmsg, a folder on a stalled
// network drive) would then hold the main thread, and polling with it, while the dialog
// merely lists it.
class NamedTypes final : public QFileIconProvider {
 public:
  QIcon icon(const QFileInfo& info) const override {
    return QFileIconProvider::icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    if (!info.isFile()) return QFileIconProvider::type(info);
    const QMimeType mime = names_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
  }
  using QFileIconProvider::icon;

 private:
  QMimeDatabase names_;
};

// The window's file dialogs: by name only, as above.
QString AskForFile(QWidget* parent, QFileDialog::AcceptMode mode, telvaro::TextId title,
                   const QString& start, const QString& types) {
  NamedTypes namedTypes;  // outlives the dialog
  QFileDialog dialog(parent, Shown(title), start, types);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons);
  dialog.setIconProvider(&namedTypes);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

}  // namespace

// The table: device, signed decimal and four hexadecimal digits of each word, ticked for
// the trend; the presenter holds every cell's text.
class ValuesTable final : public QAbstractTableModel {
 public:
  ValuesTable(telvaro::ValuesPresenter& presenter, QObject* parent)
      : QAbstractTableModel(parent), presenter_(presenter) {}

  // Rows that mean other words now.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void ValuesChanged(int first, int last) { emit dataChanged(index(first, 1), index(last, 2)); }

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : presenter_.Rows();
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QString kHeaders[] = {Shown(telvaro::TextId::kDeviceColumn),
                                       Shown(telvaro::TextId::kDecimalColumn),
                                       Shown(telvaro::TextId::kHexColumn)};
    return section >= 0 && section < 3 ? kHeaders[section] : QVariant();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    const int row = index.row();
    if (!index.isValid() || row >= presenter_.Rows()) return {};
    if (index.column() == 0) {
      const int slot = presenter_.SlotOf(row);
      if (role == Qt::DisplayRole) {
        return QString::fromStdString(presenter_.Cell(row, telvaro::ValuesColumn::kDevice));
      }
      if (role == Qt::CheckStateRole) return slot >= 0 ? Qt::Checked : Qt::Unchecked;
      if (role == Qt::DecorationRole && slot >= 0) return TrendPlot::Colour(slot);
      return {};
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    const auto column =
        index.column() == 1 ? telvaro::ValuesColumn::kDecimal : telvaro::ValuesColumn::kHex;
    return QString::fromStdString(presenter_.Cell(row, column));
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
    return flags;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::CheckStateRole || index.column() != 0) return false;
    const bool done = presenter_.SetTicked(index.row(), value.toInt() == Qt::Checked);
    if (done) emit dataChanged(index, index);
    return done;
  }

 private:
  telvaro::ValuesPresenter& presenter_;
};

// The value columns: plain right-aligned text, drawn many times a minute, so
// without the style's item machinery.
class ValueDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->fillRect(option.rect, option.palette.base());
    painter->setPen(option.palette.color(QPalette::Text));
    DrawLine(*painter, option.fontMetrics, option.rect.adjusted(0, 0, -4, 0),
             index.data().toString(), Qt::AlignRight);
  }
};

// A one-line label whose text changes every second, drawn without the line
// breaking a QLabel does.
class LineLabel final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    DrawLine(painter, fontMetrics(), contentsRect(), text(), Qt::AlignLeft);
  }
};

ValuesWindow::ValuesWindow(telvaro::Program& program, QWidget* mainWindow, telvaro::ReadLog readLog)
    : QWidget(mainWindow, Qt::Window), program_(program), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("ValuesWindow"));
  setFont(FormFont());
  setWindowIcon(TelvaroIcon());
  resize(kFirstSize);

  time_ = new LineLabel(this);
  status_ = new QLabel(this);
  error_ = new QLabel(this);
  error_->setStyleSheet(QStringLiteral("color: %1")
                            .arg(QColor(telvaro::kProblemColour.red, telvaro::kProblemColour.green,
                                        telvaro::kProblemColour.blue)
                                     .name()));
  error_->setWordWrap(true);
  error_->hide();
  for (QLabel* label : {time_, status_, error_}) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  time_->setObjectName(QStringLiteral("Time"));
  // A label of fixed size asks for no new layout when its text changes every second.
  time_->setFixedSize(fontMetrics().horizontalAdvance(QString::fromLatin1(telvaro::kWidestTime)) +
                          telvaro::kTimeWidthMargin,
                      fontMetrics().height() + telvaro::kLabelHeightMargin);
  status_->setObjectName(QStringLiteral("Status"));
  error_->setObjectName(QStringLiteral("Error"));

  plot_ = new TrendPlot(this);
  // The log's reading ends in the main thread, through the event loop; a window that is
  // gone by then drops it.
  feed_ = std::make_unique<telvaro::ValuesFeed>(
      program_, static_cast<telvaro::IValuesWindow&>(*this), *plot_,
      [this](std::function<void()> task) {
        QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
      },
      std::move(readLog), [this](telvaro::TrendPicture* picture) { plot_->SetPicture(picture); });
  presenter_ = &**feed_;
  connect(&clock_, &QTimer::timeout, this, [this] { presenter_->ClockMoved(); });

  model_ = new ValuesTable(*presenter_, this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("Table"));
  table_->setModel(model_);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  for (int column = 0; column < static_cast<int>(telvaro::kValuesColumnWidths.size()); ++column) {
    table_->setColumnWidth(column, telvaro::kValuesColumnWidths[static_cast<std::size_t>(column)]);
  }
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  // Tab leaves the table for the buttons; arrows move in it and Space ticks.
  table_->setTabKeyNavigation(false);
  auto* values = new ValueDelegate(table_);
  table_->setItemDelegateForColumn(1, values);
  table_->setItemDelegateForColumn(2, values);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(table_);
  split->addWidget(plot_);
  split->setStretchFactor(1, 1);
  split->setSizes({telvaro::kValuesTableWidth, kFirstSize.width() - telvaro::kValuesTableWidth});

  open_ = new TButton(Shown(telvaro::TextId::kOpenLogButton), this);
  save_ = new TButton(Shown(telvaro::TextId::kSavePictureButton), this);
  live_ = new TButton(Shown(telvaro::TextId::kLiveButton), this);
  open_->setObjectName(QStringLiteral("Open"));
  save_->setObjectName(QStringLiteral("Save"));
  live_->setObjectName(QStringLiteral("Live"));
  live_->setEnabled(false);
  connect(open_, &QPushButton::clicked, this, &ValuesWindow::ChooseLog);
  connect(save_, &QPushButton::clicked, this, &ValuesWindow::ChoosePicture);
  connect(live_, &QPushButton::clicked, this, &ValuesWindow::ShowLive);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(Shown(telvaro::TextId::kTimeLabel), this));
  top->addWidget(time_);
  top->addSpacing(telvaro::kTimeSpacing);
  top->addWidget(status_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(open_);
  buttons->addWidget(save_);
  buttons->addWidget(live_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(error_);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);
}

ValuesWindow::~ValuesWindow() {
  // Before the widgets, which it shows into.
  presenter_ = nullptr;
  feed_.reset();
}

void ValuesWindow::Open() {
  setWindowTitle(
      QString::fromStdString(telvaro::ValuesTitle(mainWindow_->windowTitle().toStdString())));
  show();
  raise();
  activateWindow();
}

void ValuesWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  presenter_->Shown();
  clock_.start(telvaro::ValuesPresenter::kClockStep);
}

void ValuesWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  clock_.stop();
  presenter_->Hidden();
}

void ValuesWindow::RowsReset() {
  model_->Reset();
}

void ValuesWindow::ValuesChanged(int first, int last) {
  model_->ValuesChanged(first, last);
}

void ValuesWindow::ShowTime(const std::string& text) {
  time_->setText(QString::fromStdString(text));
}

void ValuesWindow::ShowStatus(const std::string& text) {
  status_->setText(QString::fromStdString(text));
}

void ValuesWindow::ShowProblem(const std::string& text) {
  error_->setText(QString::fromStdString(text));
  error_->setVisible(!text.empty());
}

void ValuesWindow::EnableLive(bool enabled) {
  live_->setEnabled(enabled);
}

void ValuesWindow::PlotChanged(const telvaro::Rect& rect) {
  plot_->Redraw(rect);
}

QString ValuesWindow::ProblemText() const {
  return error_->isHidden() ? QString() : error_->text();
}

void ValuesWindow::ChooseLog() {
  const QString types = Shown(telvaro::TextId::kLogFileTypes) + QStringLiteral(";;") +
                        Shown(telvaro::TextId::kAllFileTypes);
  const QString path = AskForFile(this, QFileDialog::AcceptOpen, telvaro::TextId::kOpenLogTitle,
                                  QDir::currentPath(), types);
  if (!path.isEmpty()) OpenLog(path);
}

void ValuesWindow::OpenLog(const QString& path) {
  presenter_->OpenLog(FileName(path));
}

void ValuesWindow::ShowLive() {
  presenter_->ShowLive();
}

void ValuesWindow::ChoosePicture() {
  const QString path =
      AskForFile(this, QFileDialog::AcceptSave, telvaro::TextId::kSavePictureTitle,
                 QDir::current().filePath(QString::fromLatin1(telvaro::kDefaultPictureName)),
                 Shown(telvaro::TextId::kPictureFileTypes));
  if (path.isEmpty()) return;
  SavePicture(QFile::decodeName(telvaro::PictureFileName(FileName(path)).c_str()));
}

bool ValuesWindow::SavePicture(const QString& path) {
  return presenter_->SavePicture(
      FileName(path), [&](const std::string&) { return plot_->grab().save(path, "PNG"); });
}
