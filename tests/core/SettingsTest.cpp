#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

#include "core/Settings.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

namespace telvaro {

#ifndef _WIN32
// Changes of the process's umask made anywhere in this program (the definition below
// takes the place of the C library's); another thread may be creating files meanwhile.
int umaskChanges = 0;
#endif

// A failed comparison names the settings instead of dumping their bytes.
void PrintTo(const TMonitorSettings& s, std::ostream* os) {
  *os << "{" << s.IPAddress << " " << s.PortNo << " " << s.Interval << " " << s.TimeOut << " "
      << s.DeviceName << " " << s.DeviceStart << " " << s.DeviceNum << "}";
}

namespace {

using testing_support::FaultyFiles;
using testing_support::PathOf;
using testing_support::PrintTo;
using testing_support::RowName;
using testing_support::TempDir;
using testing_support::Utf8Of;

constexpr const char* kFirstRunFile =
    "[Setup]\r\nIPAddress=192.168.3.250\r\nPortNo=5000\r\nInterval=1\r\nTimeOut=100\r\n"
    "DeviceName=9\r\nDeviceStart=0\r\nDeviceNum=10\r\n";

TEST(IniPath, ReplacesOrAppendsTheExtension) {
  EXPECT_EQ(IniPathFor("/opt/telvaro/Telvaro.exe"), "/opt/telvaro/Telvaro.ini");
  EXPECT_EQ(IniPathFor("/opt/telvaro/Telvaro"), "/opt/telvaro/Telvaro.ini");
  EXPECT_EQ(IniPathFor("/opt/v1.2/Telvaro"), "/opt/v1.2/Telvaro.ini");
  EXPECT_EQ(IniPathFor("/opt/a.b.c"), "/opt/a.b.ini");
#ifdef _WIN32
  EXPECT_EQ(IniPathFor("C:\\Program Files\\テルバロ\\Telvaro.exe"),
            "C:\\Program Files\\テルバロ\\Telvaro.ini");
  EXPECT_EQ(IniPathFor("C:\\v1.2\\Telvaro"), "C:\\v1.2\\Telvaro.ini");
  EXPECT_TRUE(IniPath().ends_with("\\core_tests.ini")) << IniPath();
  EXPECT_EQ(IniPath().substr(1, 2), ":\\") << "a full path: " << IniPath();
#else
  EXPECT_TRUE(IniPath().ends_with("/core_tests.ini")) << IniPath();
#endif
  EXPECT_EQ(IniPathFor("/opt/テルバロ/Telvaro.exe"), "/opt/テルバロ/Telvaro.ini");
  EXPECT_EQ(IniPathFor("/opt/.hidden"), "/opt/.hidden.ini");
}

TEST(Settings, MissingFileGivesDefaultsAndTheFirstSaveWritesAllSevenKeys) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  const TMonitorSettings settings = Load(path);
  EXPECT_EQ(settings, TMonitorSettings{});
  ASSERT_TRUE(Save(settings, path));
  EXPECT_EQ(TempDir::Read(path), kFirstRunFile);
}

TEST(Settings, MissingKeysTakeDefaultsAndStoredValuesAreUsedUnchanged) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  TempDir::Write(path, "[Setup]\nIPAddress=127.0.0.1\nPortNo=65536\nDeviceNum=0\nTimeOut=x\n");
  const TMonitorSettings settings = Load(path);
  EXPECT_EQ(settings.IPAddress, "127.0.0.1");
  EXPECT_EQ(settings.PortNo, 65536);
  EXPECT_EQ(settings.DeviceNum, 0);
  EXPECT_EQ(settings.TimeOut, 100);
  EXPECT_EQ(settings.Interval, 1);
  EXPECT_EQ(settings.DeviceName, 9);
}

TEST(Settings, AnOverlongAddressIsCutTo1023Characters) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  TempDir::Write(path, "[Setup]\r\nIPAddress=" + std::string(5000, 'a') + "\r\n");
  EXPECT_EQ(Load(path).IPAddress, std::string(1023, 'a'));
}

TEST(Settings, SaveKeepsForeignLinesAndWritesNegativeNumbers) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  TempDir::Write(path, "; site notes\n[Setup]\nPortNo=1\nOperator=Sato\n[Extra]\nk=v\n");
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";
  settings.DeviceName = -1;
  ASSERT_TRUE(Save(settings, path));
  EXPECT_EQ(TempDir::Read(path),
            "; site notes\n[Setup]\nPortNo=5000\nOperator=Sato\nIPAddress=127.0.0.1\n"
            "Interval=1\nTimeOut=100\nDeviceName=-1\nDeviceStart=0\nDeviceNum=10\n"
            "[Extra]\nk=v\n");
  EXPECT_EQ(Load(path), settings);
}

// What a text editor may make of the file: a byte-order mark, UTF-16, LF ends, sections of
// other programs before ours. Each is read, saved with changed values and compared byte for byte.
struct EncodingCase {
  const char* name;
  std::string file;
  TMonitorSettings read;
  std::string saved;  // after PortNo 6000, DeviceStart 100, DeviceNum 4
};

std::string Join(std::initializer_list<std::string_view> lines, std::string_view end) {
  std::string text;
  for (const std::string_view line : lines) text.append(line).append(end);
  return text;
}

// UTF-16 code units as the file's bytes, low byte first or high byte first.
std::string Bytes16(std::u16string_view units, bool bigEndian) {
  std::string bytes;
  for (const char16_t unit : units) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}
std::string Le(std::u16string_view units) {
  return Bytes16(units, false);
}
std::string Be(std::u16string_view units) {
  return Bytes16(units, true);
}
// ASCII text as UTF-16 code units.
std::u16string Wide16(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

const std::string kUtf8Mark = "\xEF\xBB\xBF";
const std::string kLeMark = "\xFF\xFE", kBeMark = "\xFE\xFF";

std::string Before(std::string_view end) {
  return Join({"[Setup]", "IPAddress=127.0.0.1", "PortNo=5001", "DeviceNum=3"}, end);
}
std::string After(std::string_view end) {
  return Join({"[Setup]", "IPAddress=127.0.0.1", "PortNo=6000", "DeviceNum=4", "Interval=1",
               "TimeOut=100", "DeviceName=9", "DeviceStart=100"},
              end);
}
// The defaults with the changes, as a save writes them into a file without the section.
std::string Appended(std::string_view end) {
  return Join({"[Setup]", "IPAddress=192.168.3.250", "PortNo=6000", "Interval=1", "TimeOut=100",
               "DeviceName=9", "DeviceStart=100", "DeviceNum=4"},
              end);
}

TMonitorSettings ReadBefore() {
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";
  settings.PortNo = 5001;
  settings.DeviceNum = 3;
  return settings;
}

const std::u16string kForeign16 =
    u"; \u7B2C2\u30E9\u30A4\u30F3 \u6E29\u5EA6\r\n[Other]\r\nPortNo=1\r\n\r\n";
const std::u16string kTail16 = u"[Tail]\r\nName=\u4F50\u85E4\r\n";

class EditorSavedIni : public testing::TestWithParam<EncodingCase> {};

TEST_P(EditorSavedIni, IsReadAndSavedBackInTheSameFormWithOneSection) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  TempDir::Write(path, GetParam().file);
  TMonitorSettings settings = Load(path);
  EXPECT_EQ(settings, GetParam().read);
  settings.PortNo = 6000;
  settings.DeviceStart = 100;
  settings.DeviceNum = 4;
  ASSERT_TRUE(Save(settings, path));
  EXPECT_EQ(TempDir::Read(path), GetParam().saved);
  EXPECT_EQ(Load(path), settings);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EditorSavedIni,
    testing::Values(
        EncodingCase{"NoMarkCrLf", Before("\r\n"), ReadBefore(), After("\r\n")},
        EncodingCase{"NoMarkLf", Before("\n"), ReadBefore(), After("\n")},
        EncodingCase{"Utf8MarkCrLf", kUtf8Mark + Before("\r\n"), ReadBefore(),
                     kUtf8Mark + After("\r\n")},
        EncodingCase{"Utf8MarkLf", kUtf8Mark + Before("\n"), ReadBefore(), kUtf8Mark + After("\n")},
        EncodingCase{"Utf8MarkForeignSectionsFirst",
                     kUtf8Mark +
                         "; \xE7\xAC\xAC"
                         "2 line\r\n[Other]\r\nPortNo=1\r\n\r\n" +
                         Before("\r\n") + "\r\n[Tail]\r\nk=v",
                     ReadBefore(),
                     kUtf8Mark +
                         "; \xE7\xAC\xAC"
                         "2 line\r\n[Other]\r\nPortNo=1\r\n\r\n" +
                         After("\r\n") + "\r\n[Tail]\r\nk=v"},
        EncodingCase{"Utf8MarkAlone", kUtf8Mark, TMonitorSettings{}, kUtf8Mark + Appended("\r\n")},
        EncodingCase{"Utf16LeCrLf", kLeMark + Le(Wide16(Before("\r\n"))), ReadBefore(),
                     kLeMark + Le(Wide16(After("\r\n")))},
        EncodingCase{"Utf16LeLf", kLeMark + Le(Wide16(Before("\n"))), ReadBefore(),
                     kLeMark + Le(Wide16(After("\n")))},
        EncodingCase{"Utf16LeForeignSectionsFirst",
                     kLeMark + Le(kForeign16 + Wide16(Before("\r\n")) + kTail16), ReadBefore(),
                     kLeMark + Le(kForeign16 + Wide16(After("\r\n")) + kTail16)},
        EncodingCase{"Utf16LeMarkAlone", kLeMark, TMonitorSettings{},
                     kLeMark + Le(Wide16(Appended("\r\n")))},
        EncodingCase{"Utf16BeCrLf", kBeMark + Be(Wide16(Before("\r\n"))), ReadBefore(),
                     kBeMark + Be(Wide16(After("\r\n")))},
        // No section can be read: the defaults, and the section added at the end.
        EncodingCase{"NoSetupSection", "; notes only\r\n", TMonitorSettings{},
                     "; notes only\r\n" + Appended("\r\n")},
        // Half a code unit at the end is no character, and stays at the end.
        EncodingCase{"Utf16LeOddLength", kLeMark + Le(Wide16(Before("\r\n"))) + "x", ReadBefore(),
                     kLeMark + Le(Wide16(After("\r\n"))) + "x"}),
    RowName());

TEST(Settings, TextBeyondAsciiInAUtf16FileIsKeptAndNoCharacterIsCutInHalf) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  const std::u16string host = u"\u30DB\u30B9\u30C8", name = u"\u4F50\u85E4";
  TempDir::Write(path, kLeMark + Le(u"[Setup]\r\nIPAddress=" + host + u"\r\nOperator=" + name +
                                    u"\r\nDeviceNum=3\r\n"));
  const TMonitorSettings settings = Load(path);
  EXPECT_EQ(settings.IPAddress, "\xE3\x83\x9B\xE3\x82\xB9\xE3\x83\x88") << "as UTF-8";
  ASSERT_TRUE(Save(settings, path));
  EXPECT_EQ(TempDir::Read(path),
            kLeMark + Le(u"[Setup]\r\nIPAddress=" + host + u"\r\nOperator=" + name +
                         u"\r\nDeviceNum=3\r\nPortNo=5000\r\nInterval=1\r\nTimeOut=100\r\n"
                         u"DeviceName=9\r\nDeviceStart=0\r\n"));

  // The 1023rd byte would be the first of the two of U+00E9 in UTF-8.
  const std::string a1022(1022, 'a');
  TempDir::Write(path, kLeMark + Le(u"[Setup]\r\nIPAddress=" + Wide16(a1022) + u"\u00E9\r\n"));
  EXPECT_EQ(Load(path).IPAddress, a1022);
  TempDir::Write(path, kUtf8Mark + "[Setup]\r\nIPAddress=" + a1022 + "\xC3\xA9\r\n");
  EXPECT_EQ(Load(path).IPAddress, a1022);
  TempDir::Write(path, "[Setup]\r\nIPAddress=" + a1022 + "\xC3\xA9\r\n");
  EXPECT_EQ(Load(path).IPAddress, a1022 + "\xC3") << "without a mark, bytes are characters";
}

std::size_t EntriesIn(const std::filesystem::path& directory) {
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
    ++entries;
  }
  return entries;
}

TEST(Settings, AnInterruptedSaveIsReportedAndLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  const std::string old = "[Setup]\r\nPortNo=1\r\n";
  TempDir::Write(path, old);
  // The new file's write fails part-way, as on a full disk.
  FaultyFiles files;
  files.sizeLimit = static_cast<std::int64_t>(old.size()) + 10;
  EXPECT_FALSE(Save(TMonitorSettings{}, path, files));
  EXPECT_EQ(TempDir::Read(path), old);
  EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "a half-written file was left behind";
}

TEST(Settings, AFileThatCannotBeReadOrReplacedIsReported) {
  TempDir dir;
  const std::string blocked = dir.File("blocked.ini");
  std::filesystem::create_directory(blocked);
  EXPECT_FALSE(Save(TMonitorSettings{}, blocked));
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_FALSE(Save(TMonitorSettings{}, dir.File("missing/Telvaro.ini")));
}

TEST(Settings, AJapaneseFolderAndFileNameRoundTrip) {
  TempDir dir;
  std::filesystem::create_directory(PathOf(dir.File("設定")));
  const std::string path = dir.File("設定/テルバロ.ini");
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";
  settings.PortNo = 5001;
  ASSERT_TRUE(Save(settings, path));
  EXPECT_EQ(Load(path), settings);
  EXPECT_TRUE(std::filesystem::is_regular_file(PathOf(dir.File("設定")) / PathOf("テルバロ.ini")));
}

TEST(Settings, AControlZByteIsJustAByte) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  TempDir::Write(path, "; \x1A\r\n[Setup]\r\nPortNo=7\r\n");
  EXPECT_EQ(Load(path).PortNo, 7);
}

struct BreakCase {
  const char* name;
  const char* address;
  const char* saved;  // the address as it reads back
};

class LineBreakInAValue : public testing::TestWithParam<BreakCase> {};

TEST_P(LineBreakInAValue, IsCutThereSoNoLineOrSectionGetsIn) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  TMonitorSettings settings;
  settings.IPAddress = GetParam().address;
  settings.PortNo = 6000;
  ASSERT_TRUE(Save(settings, path));
  const TMonitorSettings loaded = Load(path);
  EXPECT_EQ(loaded.IPAddress, GetParam().saved);
  EXPECT_EQ(loaded.PortNo, 6000) << "a section got in before the real keys";
  const std::string text = TempDir::Read(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << text;
  EXPECT_EQ(text.find("Injected"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, LineBreakInAValue,
    testing::Values(BreakCase{"CrLf", "127.0.0.1\r\n[Injected]\r\nPortNo=1", "127.0.0.1"},
                    BreakCase{"LfOnly", "127.0.0.1\n[Injected]\nPortNo=1", "127.0.0.1"},
                    BreakCase{"CrOnly", "127.0.0.1\r[Injected]\rPortNo=1", "127.0.0.1"},
                    BreakCase{"LeadingBreak", "\r\n[Injected]", ""}),
    RowName());

TEST(Settings, AReadOnlyFileIsNeverReplaced) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  const std::string old = "[Setup]\r\nPortNo=1\r\n";
  TempDir::Write(path, old);
  namespace fs = std::filesystem;
  fs::permissions(PathOf(path),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(Save(TMonitorSettings{}, path));
  EXPECT_EQ(TempDir::Read(path), old);
  EXPECT_EQ(fs::status(PathOf(path)).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(Settings, WhereNoFileCanBeMadeBesideItTheFileIsRewrittenInPlace) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  TempDir::Write(path, "; keep\r\n[Setup]\r\nPortNo=1\r\nIPAddress=127.0.0.1 and more text\r\n");
  FaultyFiles files;
  files.failCreateTemp = true;
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";
  ASSERT_TRUE(Save(settings, path, files));
  EXPECT_EQ(TempDir::Read(path),
            "; keep\r\n[Setup]\r\nPortNo=5000\r\nIPAddress=127.0.0.1\r\nInterval=1\r\n"
            "TimeOut=100\r\nDeviceName=9\r\nDeviceStart=0\r\nDeviceNum=10\r\n");
  EXPECT_FALSE(Save(settings, dir.File("new.ini"), files)) << "nothing to rewrite";
}

TEST(Settings, AFailedRewriteInPlaceIsReportedAndPutsTheOldTextBack) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  const std::string old = "[Setup]\r\nPortNo=1\r\n";
  TempDir::Write(path, old);
  FaultyFiles files;
  files.failCreateTemp = true;
  files.sizeLimit = static_cast<std::int64_t>(old.size());  // no room to grow
  EXPECT_FALSE(Save(TMonitorSettings{}, path, files));
  EXPECT_EQ(TempDir::Read(path), old);
}

bool IsLink(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = ::GetFileAttributesW(PathOf(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  return std::filesystem::is_symlink(path);
#endif
}

// Makes a symbolic link; false where the system does not let this user make one.
bool MakeLink(const std::string& target, const std::string& link) {
#ifdef _WIN32
  // mingw-w64's C++ library makes no links; Windows wants privilege or developer mode, and
  // wine reports success without making one.
  ::CreateSymbolicLinkW(PathOf(link).c_str(), PathOf(target).make_preferred().c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
  std::error_code refused;
  std::filesystem::create_symlink(target, link, refused);
#endif
  return IsLink(link);
}

TEST(Settings, ASymbolicLinkIsWrittenThroughToItsTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "real");
  const std::string target = dir.File("real/Telvaro.ini");
  TempDir::Write(target, "; site notes\r\n[Setup]\r\nPortNo=1\r\n");
  const std::string link = dir.File("Telvaro.ini");
  if (!MakeLink("real/Telvaro.ini", link)) GTEST_SKIP() << "no symbolic links for this user";
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";
  ASSERT_TRUE(Save(settings, link));
  EXPECT_TRUE(IsLink(link));
  EXPECT_EQ(Load(target), settings);
  EXPECT_TRUE(TempDir::Read(target).starts_with("; site notes\r\n[Setup]\r\nPortNo=5000\r\n"));
  EXPECT_EQ(EntriesIn(dir.Path()), 2u);
  EXPECT_EQ(EntriesIn(dir.Path() / "real"), 1u) << "a temporary file was left behind";
}

#ifndef _WIN32
// Windows resolves a link only to a target that exists.
TEST(Settings, ALinkToAFileNotYetMadeCreatesTheTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "real");
  const std::string link = dir.File("Telvaro.ini");
  ASSERT_TRUE(MakeLink("real/new.ini", link));
  ASSERT_TRUE(Save(TMonitorSettings{}, link));
  EXPECT_TRUE(IsLink(link));
  EXPECT_EQ(TempDir::Read(dir.File("real/new.ini")), kFirstRunFile);
}
#endif

#ifndef _WIN32
TEST(Settings, AFileNameTooLongForATemporaryBesideItIsRewrittenInPlace) {
  TempDir dir;
  // 255 bytes is the longest name; the temporary file's would be longer.
  const std::string path = dir.File(std::string(251, 'a') + ".ini");
  TempDir::Write(path, "[Setup]\r\nPortNo=1\r\n");
  ASSERT_TRUE(Save(TMonitorSettings{}, path));
  EXPECT_EQ(Load(path).PortNo, 5000);
}

TEST(Settings, TheNewFilesModeFollowsTheUmaskWithoutChangingIt) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  const mode_t saved = ::umask(027);
  umaskChanges = 0;
  const bool created = Save(TMonitorSettings{}, path);
  ::chmod(path.c_str(), 0604);
  const bool replaced = Save(TMonitorSettings{}, path);
  const int changes = umaskChanges;
  ::umask(saved);
  EXPECT_TRUE(created);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(changes, 0) << "the umask was changed while other threads may create files";
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u) << "a replaced file keeps its mode";
  const std::string fresh = dir.File("fresh.ini");
  ::umask(027);
  Save(TMonitorSettings{}, fresh);
  ::umask(saved);
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Load waits for at most this long before the test unblocks it and fails.
constexpr std::chrono::seconds kBlockedLimit{20};

TEST(Settings, AFifoReadsAsMissingWithoutWaitingForAWriterAndIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto loading = std::async(std::launch::async, [&] { return Load(path); });
  if (loading.wait_for(kBlockedLimit) != std::future_status::ready) {
    // Gives the blocked open its writer and an end of file, so the test ends.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    loading.wait();
    FAIL() << "Load waited on a FIFO";
  }
  EXPECT_EQ(loading.get(), TMonitorSettings{});
  EXPECT_FALSE(Save(TMonitorSettings{}, path));
  EXPECT_TRUE(std::filesystem::is_fifo(path));
}

TEST(Settings, ADeviceReadsAsMissing) {
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  EXPECT_EQ(Load("/dev/zero"), TMonitorSettings{});
  EXPECT_EQ(Load("/dev/null"), TMonitorSettings{});
}
#else
TEST(Settings, ADeviceReadsAsMissing) {
  EXPECT_EQ(Load("NUL"), TMonitorSettings{});
  EXPECT_EQ(Load("CON"), TMonitorSettings{});
}
#endif

#ifdef _WIN32
TEST(Settings, AHiddenFileStaysHiddenWhenReplaced) {
  TempDir dir;
  const std::string path = dir.File("Telvaro.ini");
  TempDir::Write(path, "[Setup]\r\nPortNo=1\r\n");
  if (!::SetFileAttributesW(PathOf(path).c_str(), FILE_ATTRIBUTE_HIDDEN) ||
      (::GetFileAttributesW(PathOf(path).c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0) {
    GTEST_SKIP() << "the file system keeps no hidden attribute";
  }
  ASSERT_TRUE(Save(TMonitorSettings{}, path));
  EXPECT_EQ(Load(path).PortNo, 5000);
  EXPECT_NE(::GetFileAttributesW(PathOf(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}
#endif

TEST(Settings, AFolderReadsAsMissing) {
  TempDir dir;
  EXPECT_EQ(Load(Utf8Of(dir.Path())), TMonitorSettings{});
}

TEST(Settings, OnlyAFileOfAtMostOneMebibyteIsRead) {
  TempDir dir;
  const std::string head = "[Setup]\r\nPortNo=1\r\n;";
  const std::string atLimit = dir.File("limit.ini"), over = dir.File("over.ini");
  TempDir::Write(atLimit, head + std::string(kMaxIniSize - head.size(), 'x'));
  TempDir::Write(over, head + std::string(kMaxIniSize - head.size() + 1, 'x'));
  EXPECT_EQ(Load(atLimit).PortNo, 1);
  EXPECT_EQ(Load(over), TMonitorSettings{});
  const std::string before = TempDir::Read(over);
  EXPECT_FALSE(Save(TMonitorSettings{}, over)) << "what was not read would be lost";
  EXPECT_EQ(TempDir::Read(over), before);
}

}  // namespace
}  // namespace telvaro

#ifndef _WIN32
extern "C" mode_t umask(mode_t mask) noexcept {
  const auto previous = static_cast<mode_t>(::syscall(SYS_umask, mask));
  if (previous != mask) ++telvaro::umaskChanges;
  return previous;
}
#endif
