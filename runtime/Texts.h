#pragma once

// Every text the program shows, in one table: the status line's, the error box's, the
// windows' captions, the values window's and the log reader's. Each has its kind, which
// says where it is shown. "%1" and "%2" stand for the data put in when it is shown.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/Interfaces.h"

namespace telvaro {

enum class TextKind {
  kStatus,     // the main window's status line
  kBox,        // the error box, which adds its final "."
  kCaption,    // the forms' captions, labels, buttons and menu entry
  kValues,     // the values window's own words and problems
  kLogFault,   // why a log cannot be shown, after its file name in the values window
  kDialog,     // the system's file dialogs: titles and file types
  kDesigned,   // a designed text that is replaced before it is ever seen
  kCollector,  // telvaro-collector's standard error and standard output lines
};

enum class TextId {
  // The status line.
  kTooShort,
  kLengthUnmatch,
  kErrorEndCode,
  kTimeout,
  kUnexpected,
  kInvalidHost,
  kBufferInvalid,
  // The error box.
  kHostLookupCanceled,
  kNullRemoteAddress,
  kCannotBind,
  kTimerRefused,
  kCannotCreateFile,
  kCannotWriteFile,
  kUnknownError,
  // The main window.
  kVersionText,
  kStatusLabel,
  kRunningLabel,
  kSettingsButton,
  kRunButton,
  kStopButton,
  kExitButton,
  kVersionButton,
  kShowValues,
  // The settings dialog.
  kSettingsCaption,
  kAddressLabel,
  kPortLabel,
  kIntervalLabel,
  kSecondsLabel,
  kTimeOutLabel,
  kMillisecondsLabel,
  kDeviceLabel,
  kHeadLabel,
  kDecimalLabel,
  kCountLabel,
  kOkButton,
  kCancelButton,
  kDesignedAddress,
  kDesignedList,
  // The version dialog.
  kVersionCaption,
  kDesignedVersion,
  kNotice,
  kMakerAddress,
  // The values window.
  kValuesTitle,
  kTimeLabel,
  kDeviceColumn,
  kDecimalColumn,
  kHexColumn,
  kOpenLogButton,
  kSavePictureButton,
  kLiveButton,
  kLoading,
  kLogLines,
  kTornTail,
  kLogWord,
  kTooManyTicked,
  kCannotSavePicture,
  kNoTime,
  kLogProblem,
  // Why a log cannot be shown.
  kCannotOpenLog,
  kCannotReadLog,
  kNoLines,
  kNoDateTime,
  kBadValue,
  kTooManyValues,
  kLineTooLong,
  kLoadCancelled,
  // The file dialogs.
  kOpenLogTitle,
  kLogFileTypes,
  kAllFileTypes,
  kSavePictureTitle,
  kPictureFileTypes,
  // telvaro-collector: every line it writes, and what its lines say.
  kCollectorLine,
  kCollectorUsage,
  kCollectorVersion,
  kCollectorPolling,
  kCollectorAnswering,
  kCollectorModuleStatus,
  kCollectorCannotWriteCsv,
  kCollectorCsvWritable,
  kCollectorCannotOpenSocket,
  kCollectorMqttConnected,
  kCollectorMqttLost,
  kCollectorMqttCannotConnect,
  kCollectorQueueLimit,
  kCollectorCannotWriteJournal,
  kCollectorJournalWritable,
  kCollectorCannotUseState,
  kCollectorStopping,
  kCollectorPasswordReadable,
  kConfigGood,
  kConfigCannotRead,
  kConfigBadLine,
  kConfigKeyOutsideSection,
  kConfigUnknownSection,
  kConfigDuplicateSection,
  kConfigBadModuleName,
  kConfigDuplicateModule,
  kConfigNoModule,
  kConfigUnknownKey,
  kConfigDuplicateKey,
  kConfigMissingKey,
  kConfigEmptyValue,
  kConfigNotNumber,
  kConfigOutOfRange,
  kConfigBadAddress,
  kConfigBadClientId,
  kConfigBadTopicPrefix,
  kConfigCertWithoutKey,
  kConfigCannotReadFile,
  kConfigNotRegularFile,
  kConfigTooLarge,
  kCollectorEventLoopFault,
  kCollectorFileFault,
  // The poll schedule and its counts.
  kCollectorPollCounts,
  kConfigTimeOutNotBelowInterval,
  // The journal and the state folder.
  kCollectorStateBadLine,
  kCollectorRecordDamaged,
  kCollectorRecordTorn,
  kCollectorRecordRefused,
  kCollectorStateMissing,
  kCollectorStateUnusable,
  kCollectorAckedBeyond,
  kCollectorSeqJump,
  kCollectorUnknownModule,
  kCollectorCannotSaveState,
  kCollectorStateSaved,
  kCollectorStoreBehind,
  kCollectorCannotRemove,
  kCollectorFolderOpen,
  kCollectorFolderOwner,
  kCollectorCannotUseLogs,
  // The broker.
  kCollectorMqttUnasked,
  kCollectorMqttInboundTooLarge,
  kCollectorMqttBadLength,
  kCollectorMqttNoAck,
  kCollectorMqttMessageTooLarge,
  kCollectorMqttCertificate,
  kCollectorMqttTlsFile,
  kConfigBadProtocolVersion,
  kConfigPasswordWithoutTls,
  kConfigTlsPortWithoutCa,
  // The CSV logs' housekeeping.
  kCollectorCannotGzip,
  kCollectorCannotRemoveLog,
  kConfigBadCompress,
  // The service.
  kConfigReservedModule,
  kConfigNameTooLong,
  kConfigTopicTooLong,
  kConfigCredentialElsewhere,
  kConfigNotReadableHere,
  kCollectorRootOnForeignFolder,
  kCollectorReloading,
  kCollectorReloadRefused,
  kCollectorReloaded,
  kCollectorModuleRemoved,
  kCollectorMqttTakenOver,
  kCollectorSummary,
};

struct ShownText {
  TextId id;
  TextKind kind;
  std::string_view pattern;
};

// The whole table, in TextId order.
std::span<const ShownText> ShownTexts();
const ShownText& Entry(TextId id);
// The text with %1, %2 ... replaced by data, in order.
std::string Text(TextId id, std::initializer_list<std::string_view> data = {});
std::string Text(TextId id, long long number);

// The status line's text for what the poll path reports.
std::string StatusText(const Status& status);

enum class LogFault;
// Why a log cannot be shown; `line` counts from 1.
std::string LogFaultText(LogFault fault, long long line);

}  // namespace telvaro
