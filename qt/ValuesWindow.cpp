#include "qt/ValuesWindow.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>

#include "present/Texts.h"
#include "qt/Fonts.h"
#include "qt/TelvaroIcon.h"
#include "qt/TrendPlot.h"

namespace {

constexpr QSize kFirstSize{760, 480};

// One line of text in the rectangle, vertically centred.
void DrawLine(QPainter& painter, const QFontMetrics& metrics, const QRect& rect,
              const QString& text, Qt::Alignment horizontal) {
  const int x = horizontal == Qt::AlignRight ? rect.right() + 1 - metrics.horizontalAdvance(text)
                                             : rect.left();
  painter.drawText(x, rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent(), text);
}

QString Shown(telvaro::TextId id, std::initializer_list<std::string_view> data = {}) {
  return QString::fromStdString(telvaro::Text(id, data));
}

// A log does not say which devices it read: its words are named by their place.
QString Label(const telvaro::IValuesSource& source, int row) {
  const std::string device = source.Label(row);
  return QString::fromStdString(device.empty() ? telvaro::Text(telvaro::TextId::kLogWord, row + 1)
                                               : device);
}

}  // namespace

// The table: device, signed decimal and four hexadecimal digits of each word,
// ticked for the trend; a word the latest line did not carry shows empty.
class ValuesTable final : public QAbstractTableModel {
 public:
  ValuesTable(std::function<const telvaro::IValuesSource&()> source,
              std::function<telvaro::TickSet&()> ticks, std::function<void(bool)> ticked,
              QObject* parent)
      : QAbstractTableModel(parent),
        source_(std::move(source)),
        ticks_(std::move(ticks)),
        ticked_(std::move(ticked)) {}

  // New values in the same rows, or, with `reset`, rows that mean other words now.
  // Only cells whose value changed are told of, so only they are drawn again.
  void Show(int rows, bool reset) {
    const telvaro::IValuesSource& source = source_();
    if (reset || rows != rows_) {
      beginResetModel();
      rows_ = rows;
      shown_.clear();
      for (int row = 0; row < rows; ++row) shown_.push_back(source.Value(row));
      endResetModel();
      return;
    }
    for (int row = 0; row < rows_; ++row) {
      const std::optional<std::int16_t> value = source.Value(row);
      if (value == shown_[static_cast<std::size_t>(row)]) continue;
      shown_[static_cast<std::size_t>(row)] = value;
      emit dataChanged(index(row, 1), index(row, 1));
      emit dataChanged(index(row, 2), index(row, 2));
    }
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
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
    if (!index.isValid() || row >= rows_) return {};
    const telvaro::IValuesSource& source = source_();
    if (index.column() == 0) {
      const int slot = ticks_().SlotOf(row);
      if (role == Qt::DisplayRole) return Label(source, row);
      if (role == Qt::CheckStateRole) return slot >= 0 ? Qt::Checked : Qt::Unchecked;
      if (role == Qt::DecorationRole && slot >= 0) return TrendPlot::Colour(slot);
      return {};
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    const std::optional<std::int16_t>& value = shown_[static_cast<std::size_t>(row)];
    if (!value) return QString();
    if (index.column() == 1) return QString::number(*value);
    return QString::asprintf("%04X", static_cast<unsigned>(static_cast<std::uint16_t>(*value)));
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
    return flags;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::CheckStateRole || index.column() != 0) return false;
    const bool done = ticks_().Set(index.row(), value.toInt() == Qt::Checked);
    if (done) emit dataChanged(index, index);
    ticked_(done);
    return done;
  }

 private:
  std::function<const telvaro::IValuesSource&()> source_;
  std::function<telvaro::TickSet&()> ticks_;
  std::function<void(bool)> ticked_;
  int rows_ = 0;
  std::vector<std::optional<std::int16_t>> shown_;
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

ValuesWindow::ValuesWindow(telvaro::Program& program, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window),
      program_(program),
      history_(program.History()),
      mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("ValuesWindow"));
  setFont(FormFont());
  setWindowIcon(TelvaroIcon());
  resize(kFirstSize);

  time_ = new LineLabel(this);
  status_ = new QLabel(this);
  error_ = new QLabel(this);
  error_->setStyleSheet(QStringLiteral("color: #c00000"));
  error_->setWordWrap(true);
  error_->hide();
  for (QLabel* label : {time_, status_, error_}) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  time_->setObjectName(QStringLiteral("Time"));
  // A label of fixed size asks for no new layout when its text changes every second.
  time_->setFixedSize(fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 8,
                      fontMetrics().height() + 4);
  status_->setObjectName(QStringLiteral("Status"));
  error_->setObjectName(QStringLiteral("Error"));

  model_ = new ValuesTable([this]() -> const telvaro::IValuesSource& { return Source(); },
                           [this]() -> telvaro::TickSet& { return Ticks(); },
                           [this](bool done) {
                             if (!done) {
                               ShowProblem(Shown(telvaro::TextId::kTooManyTicked,
                                                 {std::to_string(telvaro::kMaxTicked)}));
                               return;
                             }
                             error_->hide();
                             Refresh();
                           },
                           this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("Table"));
  table_->setModel(model_);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table_->setColumnWidth(0, 96);
  table_->setColumnWidth(1, 64);
  table_->setColumnWidth(2, 52);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  // Tab leaves the table for the buttons; arrows move in it and Space ticks.
  table_->setTabKeyNavigation(false);
  auto* values = new ValueDelegate(table_);
  table_->setItemDelegateForColumn(1, values);
  table_->setItemDelegateForColumn(2, values);
  plot_ = new TrendPlot(this);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(table_);
  split->addWidget(plot_);
  split->setStretchFactor(1, 1);
  split->setSizes({240, kFirstSize.width() - 240});

  open_ = new QPushButton(Shown(telvaro::TextId::kOpenLogButton), this);
  save_ = new QPushButton(Shown(telvaro::TextId::kSavePictureButton), this);
  live_ = new QPushButton(Shown(telvaro::TextId::kLiveButton), this);
  open_->setObjectName(QStringLiteral("Open"));
  save_->setObjectName(QStringLiteral("Save"));
  live_->setObjectName(QStringLiteral("Live"));
  connect(open_, &QPushButton::clicked, this, &ValuesWindow::ChooseLog);
  connect(save_, &QPushButton::clicked, this, &ValuesWindow::ChoosePicture);
  connect(live_, &QPushButton::clicked, this, &ValuesWindow::ShowLive);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(Shown(telvaro::TextId::kTimeLabel), this));
  top->addWidget(time_);
  top->addSpacing(16);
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

  history_.SetListener(this);
  statusText_ = QString::fromStdString(program_.StatusText());
  program_.SetStatusListener(
      [this](const std::string& text) { SetStatusText(QString::fromStdString(text)); });
}

ValuesWindow::~ValuesWindow() {
  history_.SetListener(nullptr);
  program_.SetStatusListener({});
  cancel_ = true;
  if (loader_.joinable()) loader_.join();
}

void ValuesWindow::Open() {
  setWindowTitle(Shown(telvaro::TextId::kValuesTitle, {mainWindow_->windowTitle().toStdString()}));
  show();
  raise();
  activateWindow();
}

void ValuesWindow::SetStatusText(const QString& text) {
  statusText_ = text;
  if (isVisible() && !log_) status_->setText(text);
}

void ValuesWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Refresh();
}

void ValuesWindow::LineKept(const telvaro::LocalTime& /*time*/, const telvaro::Reading& /*reading*/,
                            bool /*freshStart*/) {
  // Hidden, or showing a log: the history keeps the line, nothing else is done.
  if (isVisible() && !log_) Refresh();
}

const telvaro::IValuesSource& ValuesWindow::Source() const {
  if (log_) return log_->plot;
  return history_;
}

telvaro::TickSet& ValuesWindow::Ticks() {
  return log_ ? logTicks_ : liveTicks_;
}

void ValuesWindow::Refresh() {
  const telvaro::IValuesSource& source = Source();
  const int rows = source.Rows();
  bool reset = false;
  if (!log_) {
    reset = history_.Generation() != seenGeneration_ || (seenRows_ == 0 && rows > 0);
    if (reset) {
      liveTicks_.Reset(rows);
    } else if (rows < seenRows_) {
      liveTicks_.Limit(rows);
    }
    seenGeneration_ = history_.Generation();
    seenRows_ = rows;
  }
  model_->Show(rows, reset);

  const std::optional<telvaro::LocalTime> time = source.Time();
  time_->setText(time ? QString::fromStdString(telvaro::FormatLocalTime(*time))
                      : QStringLiteral("-"));
  if (log_) {
    QString text = Shown(telvaro::TextId::kLogLines,
                         {logName_.toStdString(), std::to_string(log_->plot.Lines())});
    if (log_->tornTail) text += Shown(telvaro::TextId::kTornTail);
    status_->setText(text);
  } else {
    status_->setText(statusText_);
  }
  live_->setEnabled(log_ != nullptr);

  std::vector<TrendPlot::Series> series;
  for (const auto& [word, slot] : Ticks().Ticks()) {
    series.push_back({Label(source, word), slot, source.Trend(word)});
  }
  const auto [from, to] = source.Span();
  plot_->SetData(std::move(series), from, to);
}

void ValuesWindow::ShowProblem(const QString& text) {
  error_->setText(text);
  error_->show();
}

QString ValuesWindow::ErrorText() const {
  return error_->isVisible() ? error_->text() : QString();
}

void ValuesWindow::ChooseLog() {
  const QString path =
      QFileDialog::getOpenFileName(this, Shown(telvaro::TextId::kOpenLogTitle), QDir::currentPath(),
                                   Shown(telvaro::TextId::kLogFileTypes) + QStringLiteral(";;") +
                                       Shown(telvaro::TextId::kAllFileTypes));
  if (!path.isEmpty()) OpenLog(path);
}

void ValuesWindow::OpenLog(const QString& path) {
  // One at a time; the button stays enabled so that the focus stays on it.
  if (Loading()) return;
  error_->hide();
  status_->setText(Shown(telvaro::TextId::kLoading));
  auto load = std::make_shared<telvaro::LogLoad>();
  const std::string name = QFile::encodeName(path).toStdString();
  loader_ = std::thread([this, load, name, path] {
    *load = telvaro::LoadLog(name, &cancel_);
    QMetaObject::invokeMethod(
        this, [this, load, path] { LogLoaded(load, path); }, Qt::QueuedConnection);
  });
}

void ValuesWindow::LogLoaded(std::shared_ptr<telvaro::LogLoad> load, const QString& path) {
  loader_.join();
  if (load->fault != telvaro::LogFault::kNone) {
    // What was shown stays as it was.
    Refresh();
    ShowProblem(QFileInfo(path).fileName() + QStringLiteral(": ") +
                QString::fromStdString(telvaro::LogFaultText(load->fault, load->line)));
    return;
  }
  log_ = std::make_unique<telvaro::LogLoad>(std::move(*load));
  logName_ = QFileInfo(path).fileName();
  logTicks_.Reset(log_->plot.Rows());
  Refresh();
}

void ValuesWindow::ShowLive() {
  log_.reset();
  error_->hide();
  Refresh();
}

void ValuesWindow::ChoosePicture() {
  QString path = QFileDialog::getSaveFileName(this, Shown(telvaro::TextId::kSavePictureTitle),
                                              QDir::current().filePath(QStringLiteral("trend.png")),
                                              Shown(telvaro::TextId::kPictureFileTypes));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
  SavePicture(path);
}

bool ValuesWindow::SavePicture(const QString& path) {
  if (!plot_->grab().save(path, "PNG")) {
    ShowProblem(
        Shown(telvaro::TextId::kCannotSavePicture, {QFileInfo(path).fileName().toStdString()}));
    return false;
  }
  error_->hide();
  return true;
}
