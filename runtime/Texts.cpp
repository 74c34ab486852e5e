#include "runtime/Texts.h"

#include <cstdio>

#include "core/LogReader.h"

namespace telvaro {

namespace {

using enum TextId;
using enum TextKind;

// The status texts keep the original program's spellings byte for byte ("shot",
// "Unresponced", "Abandond"): users' scripts and habits match on them, so they are not
// to be corrected.
constexpr ShownText kTexts[] = {
    {kTooShort, kStatus, "Error: Frame too shot. %1 bytes."},
    {kLengthUnmatch, kStatus, "Error: Length Unmatch"},
    {kErrorEndCode, kStatus, "Error: %1H See QJ71E71-100 manual."},
    {kTimeout, kStatus, "UDP-Unresponced. Retrying."},
    {kUnexpected, kStatus, "Unexpected-UDP-DataReceived %1Bytes. Abandond."},
    {kInvalidHost, kStatus, "UDP-InvalidHost"},
    {kBufferInvalid, kStatus, "UDP-BufferInvalid"},

    {kHostLookupCanceled, kBox, "Host Lookup Canceled"},
    {kNullRemoteAddress, kBox, "Null Remote Address"},
    {kCannotBind, kBox, "Cannot bind the UDP socket: %1"},
    {kTimerRefused, kBox, "タイマーを取得できません"},
    {kCannotCreateFile, kBox, "ファイル %1 を作成できません"},
    {kCannotWriteFile, kBox, "ファイル %1 に書き込めません"},
    {kUnknownError, kBox, "Unknown error"},

    {kVersionText, kCaption, "Telvaro Ver %1 2004-01-03"},
    {kStatusLabel, kCaption, "ステータス"},
    {kRunningLabel, kCaption, "実行中"},
    {kSettingsButton, kCaption, "設定"},
    {kRunButton, kCaption, "実行"},
    {kStopButton, kCaption, "停止"},
    {kExitButton, kCaption, "終了"},
    {kVersionButton, kCaption, "バージョン"},
    {kShowValues, kCaption, "値の表示"},

    {kSettingsCaption, kCaption, "設定"},
    {kAddressLabel, kCaption, "IPアドレス"},
    {kPortLabel, kCaption, "ポート番号"},
    {kIntervalLabel, kCaption, "繰り返し間隔"},
    {kSecondsLabel, kCaption, "[秒]"},
    {kTimeOutLabel, kCaption, "タイムアウト"},
    {kMillisecondsLabel, kCaption, "[ミリ秒]"},
    {kDeviceLabel, kCaption, "デバイス名"},
    {kHeadLabel, kCaption, "先頭アドレス"},
    {kDecimalLabel, kCaption, "[10進数]"},
    {kCountLabel, kCaption, "個数"},
    {kOkButton, kCaption, "OK"},
    {kCancelButton, kCaption, "キャンセル"},
    {kDesignedAddress, kDesigned, "000.000.000.000"},
    {kDesignedList, kDesigned, "ComboBox1"},

    {kVersionCaption, kCaption, "Version"},
    {kDesignedVersion, kDesigned, "Label2"},
    {kNotice, kCaption, "Copyright 2004 Telvaro developers"},
    // A reserved example domain until the maker has a real page.
    {kMakerAddress, kCaption, "https://example.com/telvaro/"},

    {kValuesTitle, kValues, "値 - %1"},
    {kTimeLabel, kValues, "時刻"},
    {kDeviceColumn, kValues, "デバイス"},
    {kDecimalColumn, kValues, "10進"},
    {kHexColumn, kValues, "16進"},
    {kOpenLogButton, kValues, "ファイルを開く…"},
    {kSavePictureButton, kValues, "画像を保存…"},
    {kLiveButton, kValues, "ライブ表示"},
    {kLoading, kValues, "読み込み中…"},
    {kLogLines, kValues, "%1 (%2 行)"},
    {kTornTail, kValues, ", 途中で切れた最後の行は除きました"},
    {kLogWord, kValues, "値%1"},
    {kTooManyTicked, kValues, "一度に表示できるのは %1 個までです"},
    {kCannotSavePicture, kValues, "画像 %1 を保存できません"},
    // The time before the first line.
    {kNoTime, kValues, "-"},
    // A log that cannot be shown: its file's name, then why (a kLogFault text).
    {kLogProblem, kValues, "%1: %2"},

    {kCannotOpenLog, kLogFault, "ファイルを開けません"},
    {kCannotReadLog, kLogFault, "ファイルを読めません"},
    {kNoLines, kLogFault, "Telvaro の CSV ログではありません: 行がありません"},
    {kNoDateTime, kLogFault,
     "Telvaro の CSV ログではありません: %1 行目が日付と時刻で始まっていません"},
    {kBadValue, kLogFault,
     "Telvaro の CSV ログではありません: %1 行目の値が -32768 から 32767 の整数ではありません"},
    {kTooManyValues, kLogFault,
     "Telvaro の CSV ログではありません: %1 行目の値が 1024 個を超えています"},
    {kLineTooLong, kLogFault, "Telvaro の CSV ログではありません: %1 行目が長すぎます"},
    {kLoadCancelled, kLogFault, "読み込みを中止しました"},

    {kOpenLogTitle, kDialog, "ファイルを開く"},
    {kLogFileTypes, kDialog, "CSV ログ (*.csv)"},
    {kAllFileTypes, kDialog, "すべてのファイル (*)"},
    {kSavePictureTitle, kDialog, "画像を保存"},
    {kPictureFileTypes, kDialog, "PNG 画像 (*.png)"},

    // English: read in journald and by scripts, next to the broker's and systemd's lines.
    {kCollectorLine, kCollector, "telvaro-collector: %1"},
    {kCollectorUsage, kCollector,
     "usage: telvaro-collector CONFIG | --check CONFIG | --version | --help"},
    {kCollectorVersion, kCollector, "telvaro-collector %1"},
    {kCollectorPolling, kCollector, "%1: polling %2 from local port %3"},
    {kCollectorAnswering, kCollector, "%1: answering"},
    // The module's name, then the status line's text as the desktop shows it.
    {kCollectorModuleStatus, kCollector, "%1: %2"},
    {kCollectorCannotWriteCsv, kCollector, "%1: cannot write the CSV file %2: %3"},
    {kCollectorCsvWritable, kCollector, "%1: writing the CSV file %2 again"},
    {kCollectorCannotOpenSocket, kCollector, "%1: cannot open a UDP socket: %2"},
    {kCollectorMqttConnected, kCollector, "mqtt: connected to %1:%2"},
    {kCollectorMqttLost, kCollector, "mqtt: connection lost: %1"},
    {kCollectorMqttCannotConnect, kCollector, "mqtt: cannot connect to %1:%2: %3"},
    {kCollectorQueueLimit, kCollector, "%1: queue limit reached, %2 readings dropped so far"},
    {kCollectorCannotWriteJournal, kCollector,
     "cannot write the journal %1: %2; readings are in the CSV only, their seqs skipped, until "
     "it takes them again"},
    {kCollectorJournalWritable, kCollector, "writing the journal %1 again"},
    {kCollectorCannotUseState, kCollector, "cannot use the state folder %1: %2"},
    {kCollectorStopping, kCollector,
     "stopping; %1 readings not yet acknowledged are kept for the next start"},
    {kCollectorPasswordReadable, kCollector,
     "%1: warning: the password file %2 can be read by other users"},
    {kConfigGood, kCollector, "%1: no errors, %2 modules"},
    {kConfigCannotRead, kCollector, "%1: cannot read the file: %2"},
    {kConfigBadLine, kCollector, "%1:%2: neither a [section], a key=value line nor a ;comment"},
    {kConfigKeyOutsideSection, kCollector, "%1:%2: %3: a key before the first section"},
    {kConfigUnknownSection, kCollector, "%1:%2: [%3]: unknown section"},
    {kConfigDuplicateSection, kCollector, "%1:%2: [%3]: duplicate section, first at line %4"},
    {kConfigBadModuleName, kCollector, "%1:%2: [%3]: a module's name is letters, digits, - and _"},
    {kConfigDuplicateModule, kCollector,
     "%1:%2: [Module %3]: duplicate module name, first at line %4"},
    {kConfigNoModule, kCollector, "%1: no [Module NAME] section"},
    {kConfigUnknownKey, kCollector, "%1:%2: [%3] %4: unknown key"},
    {kConfigDuplicateKey, kCollector, "%1:%2: [%3] %4: duplicate key, first at line %5"},
    {kConfigMissingKey, kCollector, "%1:%2: [%3] %4: required key missing"},
    {kConfigEmptyValue, kCollector, "%1:%2: [%3] %4: empty value"},
    {kConfigNotNumber, kCollector, "%1:%2: [%3] %4=%5: not a whole number"},
    {kConfigOutOfRange, kCollector, "%1:%2: [%3] %4=%5: out of range %6..%7"},
    {kConfigBadAddress, kCollector, "%1:%2: [%3] %4=%5: not a dotted IPv4 address"},
    {kConfigBadClientId, kCollector, "%1:%2: [%3] %4=%5: only letters, digits, - and _"},
    {kConfigBadTopicPrefix, kCollector,
     "%1:%2: [%3] %4=%5: UTF-8 without control characters, + or #, no / at either end, no $ "
     "at the start"},
    {kConfigCertWithoutKey, kCollector, "%1:%2: [%3]: CertFile and KeyFile go together"},
    {kConfigCannotReadFile, kCollector, "%1:%2: [%3] %4=%5: cannot read the file: %6"},
    // Why a file or folder cannot be used, where the system gives no error of its own.
    {kConfigNotRegularFile, kCollector, "not a regular file"},
    {kConfigTooLarge, kCollector, "larger than %1 bytes"},
    {kCollectorEventLoopFault, kCollector, "epoll: %1"},
    // A file of the state folder, then the system's error.
    {kCollectorFileFault, kCollector, "%1: %2"},
    // The poll schedule and its counts.
    {kCollectorPollCounts, kCollector,
     "polls: %1 due, %2 sent, %3 missed; replies: %4 awaited, %5 logged, %6 in error; "
     "%7 timeouts, %8 late replies, %9 strays"},
    {kConfigTimeOutNotBelowInterval, kCollector,
     "%1:%2: [%3] %4=%5: not shorter than the Interval of %6 s"},
    // The journal and the state folder.
    {kCollectorStateBadLine, kCollector, "line %1 is not one the collector writes"},
    {kCollectorRecordDamaged, kCollector,
     "the journal %1 at byte %2: a damaged record, not published and passed over"},
    {kCollectorRecordTorn, kCollector,
     "the journal %1 at byte %2: an unfinished last record, passed over"},
    {kCollectorRecordRefused, kCollector,
     "the journal %1 at byte %2: a record of %3 with seq %4, not above the one before it or "
     "past the seqs reserved, not published and passed over"},
    {kCollectorStateMissing, kCollector,
     "the state file %1 is missing: every reading the journal holds is sent again, and the "
     "dropped counts start again at 0"},
    {kCollectorStateUnusable, kCollector,
     "cannot use the state file %1 (%2): every reading the journal holds is sent again, and "
     "the dropped counts start again at 0"},
    {kCollectorAckedBeyond, kCollector,
     "%1: the state file has acked %2, past the last seq the journal knows (%3): its readings "
     "in the journal are sent again"},
    {kCollectorSeqJump, kCollector,
     "the last run did not stop in order: each module's seq goes on after the seqs it had "
     "reserved (at most %1 skipped)"},
    {kCollectorUnknownModule, kCollector,
     "%1: the journal holds %2 readings of this module, which the configuration does not name: "
     "dropped"},
    {kCollectorCannotSaveState, kCollector, "cannot save the state file %1: %2"},
    {kCollectorStateSaved, kCollector, "saving the state file %1 again"},
    {kCollectorStoreBehind, kCollector,
     "%1: the disks fall behind: readings are lost, the CSV line too, and their seqs skipped"},
    {kCollectorCannotRemove, kCollector, "cannot remove the journal segment %1: %2"},
    {kCollectorFolderOpen, kCollector, "group or others can write to it"},
    {kCollectorFolderOwner, kCollector, "owned by another user (uid %1)"},
    {kCollectorCannotUseLogs, kCollector, "cannot use the log folder %1: %2"},
    // The broker.
    {kCollectorMqttUnasked, kCollector,
     "the broker sent a message on %1, and the collector subscribes to nothing"},
    {kCollectorMqttInboundTooLarge, kCollector,
     "the broker began a packet of %1 bytes, more than the %2 the collector takes"},
    {kCollectorMqttBadLength, kCollector,
     "the broker sent a packet length longer than MQTT's 4 bytes"},
    {kCollectorMqttNoAck, kCollector, "no acknowledgement from the broker for %1 s"},
    {kCollectorMqttMessageTooLarge, kCollector,
     "mqtt: a message of %1 bytes for %2 is larger than the broker takes (%3 bytes) and cannot "
     "be delivered"},
    {kCollectorMqttCertificate, kCollector, "the broker's certificate: %1"},
    {kCollectorMqttTlsFile, kCollector, "cannot use %1: %2"},
    {kConfigBadProtocolVersion, kCollector, "%1:%2: [%3] %4=%5: 3.1.1 or 5"},
    {kConfigPasswordWithoutTls, kCollector,
     "%1:%2: warning: [%3] PasswordFile: the password goes to the broker unencrypted, as "
     "CAFile is not set"},
    {kConfigTlsPortWithoutCa, kCollector,
     "%1:%2: warning: [%3] Port=8883 is MQTT over TLS, but CAFile is not set: the connection "
     "is not encrypted"},
    // The CSV logs' housekeeping.
    {kCollectorCannotGzip, kCollector, "cannot gzip the CSV file %1 (kept as it is): %2"},
    {kCollectorCannotRemoveLog, kCollector, "cannot remove the CSV file %1: %2"},
    {kConfigBadCompress, kCollector, "%1:%2: [%3] %4=%5: none or gzip"},
    // The service.
    {kConfigReservedModule, kCollector,
     "%1:%2: [%3]: collector is not a module's name: %4/collector/CLIENTID is the collector's "
     "own topic"},
    {kConfigNameTooLong, kCollector,
     "%1:%2: [%3]: the name is too long for its log files (at most %4 bytes)"},
    {kConfigTopicTooLong, kCollector,
     "%1:%2: [%3] %4: the topic %5 is longer than MQTT allows (65535 bytes)"},
    {kConfigCredentialElsewhere, kCollector,
     "%1:%2: note: [%3] %4=%5: systemd makes this file for the service alone while it runs; "
     "checked when it starts"},
    {kConfigNotReadableHere, kCollector,
     "%1:%2: note: [%3] %4=%5: %6 for this user; checked when the service starts, as its user"},
    {kCollectorRootOnForeignFolder, kCollector,
     "refusing to run as root on %1, owned by uid %2: files made by root would lock the "
     "service out; run as that user (runuser -u USER or systemd-run)"},
    {kCollectorReloading, kCollector, "reloading %1"},
    {kCollectorReloadRefused, kCollector,
     "the configuration is not reloaded: it has errors; the running one goes on"},
    {kCollectorReloaded, kCollector,
     "reloaded: %1 modules added, %2 removed, %3 changed, %4 as they were"},
    {kCollectorModuleRemoved, kCollector, "%1: removed from the configuration: no longer polled"},
    {kCollectorMqttTakenOver, kCollector,
     "mqtt: the broker drops each connection right after accepting it: another client has "
     "the same ClientId %1"},
    {kCollectorSummary, kCollector, "%1 modules: %2 ok, %3 timeout, %4 error; %5 queued"},
};

constexpr bool InIdOrder() {
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    if (static_cast<std::size_t>(kTexts[i].id) != i) return false;
  }
  return true;
}
static_assert(InIdOrder(), "the table lists every text once, in TextId order");

}  // namespace

std::span<const ShownText> ShownTexts() {
  return kTexts;
}

const ShownText& Entry(TextId id) {
  return kTexts[static_cast<std::size_t>(id)];
}

std::string Text(TextId id, std::initializer_list<std::string_view> data) {
  const std::string_view pattern = Entry(id).pattern;
  std::string text;
  text.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (pattern[i] == '%' && next >= '1' && next <= '9') {
      const auto index = static_cast<std::size_t>(next - '1');
      if (index < data.size()) text += data.begin()[index];
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

std::string Text(TextId id, long long number) {
  return Text(id, {std::to_string(number)});
}

std::string StatusText(const Status& status) {
  switch (status.kind) {
    case StatusKind::kClear:
      return {};
    case StatusKind::kTooShort:
      return Text(kTooShort, status.number);
    case StatusKind::kLengthUnmatch:
      return Text(kLengthUnmatch);
    case StatusKind::kErrorEndCode: {
      char code[16];
      std::snprintf(code, sizeof code, "%04llX",
                    static_cast<unsigned long long>(status.number) & 0xFFFFu);
      return Text(kErrorEndCode, {code});
    }
    case StatusKind::kTimeout:
      return Text(kTimeout);
    case StatusKind::kUnexpected:
      return Text(kUnexpected, status.number);
    case StatusKind::kInvalidHost:
      return Text(kInvalidHost);
    case StatusKind::kBufferInvalid:
      return Text(kBufferInvalid);
  }
  return {};
}

std::string LogFaultText(LogFault fault, long long line) {
  switch (fault) {
    case LogFault::kNone:
      return {};
    case LogFault::kCannotOpen:
      return Text(kCannotOpenLog);
    case LogFault::kCannotRead:
      return Text(kCannotReadLog);
    case LogFault::kEmpty:
      return Text(kNoLines);
    case LogFault::kNoDateTime:
      return Text(kNoDateTime, line);
    case LogFault::kBadValue:
      return Text(kBadValue, line);
    case LogFault::kTooManyValues:
      return Text(kTooManyValues, line);
    case LogFault::kLineTooLong:
      return Text(kLineTooLong, line);
    case LogFault::kCancelled:
      return Text(kLoadCancelled);
  }
  return {};
}

}  // namespace telvaro
