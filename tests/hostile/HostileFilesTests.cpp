// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The real game in working directories whose data files are missing, empty,
// cut short, random bytes, a directory, a pipe, unreadable, huge or hostile in
// content. For every case the game (HostileGameDriver: the game's own start-up
// with a robot at the controls) must start, play a whole game against the
// computer through its widgets, and end with exit code 0; afterwards every file
// in and around the working directory must be exactly as it was, and nothing
// may have been added: the robot applies no options and switches no language,
// so the game has no reason to write "settings.ini".
//
// Permissions do not bind the superuser, so when the suite runs as root the
// cases about permissions run once more as the user "nobody".

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const fs::path DataDirectory = TUMBLEVALE_DATA_DIR;
const fs::path GameDriver = HOSTILE_GAME_DRIVER;

// Everything the game may read from its working directory.
const std::vector<std::string> DataFiles = {"settings.ini", "en.lang", "de.lang", "bg.lang",
                                            "dice.wav",     "pvp_0.jpg", "pvc_0.jpg", "rules.txt"};
// The files a game in English against the computer reads on its way.
const std::vector<std::string> FilesReadInPlay = {"settings.ini", "en.lang", "dice.wav",
                                                  "pvp_0.jpg", "pvc_0.jpg"};

// The settings every case starts from: no pause after the computer's turn, so
// that a whole game takes a moment, and the stronger computer, so that its
// hand improvement runs too.
constexpr std::string_view PlainSettings =
    "\xEF\xBB\xBF\r\ndelay = 0\r\nstrongerCPU = 1\r\nsound = 0\r\nlang = en\r\n";

// ---------------------------------------------------------------------------
// Files

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::uint32_t seedOf(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

// The same bytes on every run for the same name, so a failure can be repeated.
std::string randomBytes(std::size_t count, std::string_view name)
{
    std::mt19937 random(seedOf(name));
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

void removeAnything(const fs::path& file)
{
    std::error_code ec;
    fs::remove_all(file, ec);
}

// What can be wrong with one data file.
enum class Damage { Missing, Empty, Truncated, RandomBytes, Directory, Pipe, Device, Unreadable };

const char* nameOf(Damage damage)
{
    switch (damage) {
    case Damage::Missing: return "Missing";
    case Damage::Empty: return "Empty";
    case Damage::Truncated: return "Truncated";
    case Damage::RandomBytes: return "RandomBytes";
    case Damage::Directory: return "Directory";
    case Damage::Pipe: return "Pipe";
    case Damage::Device: return "LinkToADevice";
    case Damage::Unreadable: return "Unreadable";
    }
    return "?";
}

void damageFile(const fs::path& file, Damage damage)
{
    const std::string bytes = fs::is_regular_file(file) ? readBytes(file) : std::string();
    switch (damage) {
    case Damage::Missing:
        removeAnything(file);
        return;
    case Damage::Empty:
        writeBytes(file, "");
        return;
    case Damage::Truncated:
        // Cut in the middle, which in a file with the mark is as likely as not
        // in the middle of a character.
        writeBytes(file, std::string_view(bytes).substr(0, bytes.size() / 2 + 1));
        return;
    case Damage::RandomBytes:
        writeBytes(file, randomBytes(64 * 1024, file.filename().string()));
        return;
    case Damage::Directory:
        removeAnything(file);
        fs::create_directory(file);
        // Not even empty.
        writeBytes(file / "inside", "delay = 60000\r\n");
        return;
    case Damage::Pipe:
        removeAnything(file);
        if (::mkfifo(file.c_str(), 0666) != 0) {
            throw std::runtime_error("mkfifo failed for " + file.string());
        }
        return;
    case Damage::Device:
        removeAnything(file);
        fs::create_symlink("/dev/zero", file);
        return;
    case Damage::Unreadable:
        // The bytes stay; only the permission goes, after the directory has
        // been handed to the user the game runs as (see withdrawPermissions).
        return;
    }
}

// ---------------------------------------------------------------------------
// A record of every file under a directory, to tell whether anything changed

struct FileRecord
{
    char type = '?'; // f file, d directory, l link, p pipe, o other
    mode_t mode = 0;
    uid_t owner = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds
    std::string content;       // the bytes of a readable file, a link's target
    bool operator==(const FileRecord&) const = default;
};

using Snapshot = std::map<std::string, FileRecord>;

void record(const fs::path& root, const fs::path& file, Snapshot& snapshot)
{
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        return;
    }
    FileRecord entry;
    entry.mode = info.st_mode & 07777;
    entry.owner = info.st_uid;
    entry.inode = info.st_ino;
    entry.size = info.st_size;
    entry.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    if (S_ISREG(info.st_mode)) {
        entry.type = 'f';
        entry.content = readBytes(file);
    } else if (S_ISDIR(info.st_mode)) {
        entry.type = 'd';
        std::error_code ec;
        for (fs::directory_iterator it(file, ec), end; !ec && it != end; it.increment(ec)) {
            record(root, it->path(), snapshot);
        }
    } else if (S_ISLNK(info.st_mode)) {
        entry.type = 'l';
        entry.content = fs::read_symlink(file).string();
    } else if (S_ISFIFO(info.st_mode)) {
        entry.type = 'p';
    } else {
        entry.type = 'o';
    }
    snapshot[file.lexically_relative(root).generic_string()] = std::move(entry);
}

Snapshot takeSnapshot(const fs::path& root)
{
    Snapshot snapshot;
    record(root, root, snapshot);
    return snapshot;
}

std::string differences(const Snapshot& before, const Snapshot& after)
{
    std::ostringstream out;
    for (const auto& [name, entry] : after) {
        const auto old = before.find(name);
        if (old == before.end()) {
            out << "  created: " << name << " (" << entry.size << " bytes)\n";
        } else if (!(old->second == entry)) {
            const FileRecord& was = old->second;
            out << "  changed: " << name << ":";
            if (was.type != entry.type) out << " type " << was.type << " -> " << entry.type;
            if (was.mode != entry.mode) out << " mode " << std::oct << was.mode << " -> " << entry.mode << std::dec;
            if (was.owner != entry.owner) out << " owner";
            if (was.inode != entry.inode) out << " replaced (new inode)";
            if (was.size != entry.size) out << " size " << was.size << " -> " << entry.size;
            if (was.modified != entry.modified) out << " modification time";
            if (was.content != entry.content) out << " content";
            out << "\n";
        }
    }
    for (const auto& [name, entry] : before) {
        if (!after.count(name)) {
            out << "  removed: " << name << "\n";
        }
    }
    return out.str();
}

// ---------------------------------------------------------------------------
// The user the game runs as

struct RunAs
{
    bool unprivileged = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The unprivileged user for the permission cases, when the suite runs as root.
std::optional<RunAs> nobody(std::string& why)
{
    if (::geteuid() != 0) {
        why = "the suite already runs as an unprivileged user, so the first run of this case "
              "covers it";
        return std::nullopt;
    }
    const passwd* user = ::getpwnam("nobody");
    if (!user) {
        why = "there is no user \"nobody\" to run the game as";
        return std::nullopt;
    }
    return RunAs{true, user->pw_uid, user->pw_gid};
}

// Hands the whole tree to the user, so that the permissions below bind it as
// the owner.
void handOver(const fs::path& root, const RunAs& user)
{
    if (!user.unprivileged) {
        return;
    }
    std::vector<fs::path> paths{root};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.push_back(entry.path());
    }
    for (const fs::path& path : paths) {
        if (::lchown(path.c_str(), user.uid, user.gid) != 0) {
            throw std::runtime_error("lchown failed for " + path.string());
        }
    }
}

// Gives everything back to the one running the suite, so it can all go.
void restorePermissions(const fs::path& root)
{
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
}

// ---------------------------------------------------------------------------
// Running the game

struct RunResult
{
    bool finished = false; // ended on its own within the time allowed
    int status = 0;        // waitpid status
    std::string log;       // standard output and error
};

RunResult runGame(const fs::path& program, const fs::path& work, const fs::path& home,
                  const fs::path& logFile, const RunAs& user, const std::vector<std::string>& options,
                  std::chrono::seconds timeout)
{
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log < 0 || ::dup2(log, STDOUT_FILENO) < 0 || ::dup2(log, STDERR_FILENO) < 0) {
            ::_exit(120);
        }
        if (user.unprivileged) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
                ::_exit(121);
            }
        }
        if (::chdir(work.c_str()) != 0) {
            ::_exit(122);
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        // A sanitized game unwinds the whole stack on every allocation, so that
        // the suppressions of Qt's own leaks find their frames; that makes one
        // game take seconds. These many short games unwind the quick way:
        // every memory error is still found, a leak report only shows fewer
        // frames. An ASAN_OPTIONS of the caller's own is left as it is.
        ::setenv("ASAN_OPTIONS", "fast_unwind_on_malloc=1", 0);
        std::vector<std::string> arguments{program.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(123);
    }

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pid_t done = ::waitpid(child, &result.status, WNOHANG);
        if (done == child) {
            result.finished = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &result.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.log = readBytes(logFile);
    return result;
}

// ---------------------------------------------------------------------------
// The cases

struct HostileCase
{
    std::string name;
    // Changes the working directory (and the directory around it, for files
    // outside it) from the plain set of data files.
    std::function<void(const fs::path& work, const fs::path& around)> prepare;
    // Takes permissions away; applied after the tree has been handed to the
    // user the game runs as.
    std::function<void(const fs::path& work)> withdrawPermissions;
    // Whether the case is about permissions, and so is run as "nobody" too.
    bool aboutPermissions = false;
    std::vector<std::string> robotOptions;
    std::chrono::seconds timeout{60};
};

void noPermissionChange(const fs::path&) {}

HostileCase hostileCase(std::string name,
                        std::function<void(const fs::path&, const fs::path&)> prepare,
                        std::function<void(const fs::path&)> withdrawPermissions = noPermissionChange,
                        bool aboutPermissions = false, std::vector<std::string> robotOptions = {},
                        std::chrono::seconds timeout = std::chrono::seconds(60))
{
    return {std::move(name), std::move(prepare), std::move(withdrawPermissions), aboutPermissions,
            std::move(robotOptions), timeout};
}

std::function<void(const fs::path&)> withdrawFor(const std::vector<std::string>& files, Damage damage)
{
    if (damage != Damage::Unreadable) {
        return noPermissionChange;
    }
    return [files](const fs::path& work) {
        for (const std::string& file : files) {
            fs::permissions(work / file, fs::perms::none);
        }
    };
}

std::string caseName(std::string file)
{
    std::string name;
    bool upper = true;
    for (char c : file) {
        if (c == '.' || c == '_') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

void writeSettings(const fs::path& work, std::string_view bytes)
{
    writeBytes(work / "settings.ini", bytes);
}

// A language file of 50 MB: a complete set of English texts at the end, after
// a million lines the game never asks for.
std::string fiftyMegabyteLanguage()
{
    std::string block;
    for (int n = 0; n < 1000; ++n) {
        block += "filler" + std::to_string(n) + " = a text no control of the game shows\r\n";
    }
    std::string text;
    text.reserve((50u << 20) + block.size() + 4096);
    while (text.size() < (50u << 20)) {
        text += block;
    }
    text += readBytes(DataDirectory / "en.lang");
    return text;
}

// Texts of a quarter of a megabyte under the keys the game shows, in a file
// the game still reads in full.
std::string languageWithHugeTexts()
{
    std::string huge;
    while (huge.size() < (256u << 10)) {
        huge += "word <b>bold</b> & %1 ";
    }
    std::string text = "\xEF\xBB\xBF\r\n";
    for (const char* key : {"gameMode", "enterName", "Title", "roll", "hold", "MenuTitleGame", "Nines",
                            "hands0", "hands1", "hands2", "hands3", "hands4", "hands5", "hands6",
                            "hands7", "win", "tie"}) {
        text += std::string(key) + " = " + huge + "\r\n";
    }
    return text;
}

std::vector<HostileCase> allCases()
{
    std::vector<HostileCase> cases;
    const Damage damages[] = {Damage::Missing,   Damage::Empty, Damage::Truncated,
                              Damage::RandomBytes, Damage::Directory, Damage::Pipe,
                              Damage::Unreadable};

    // One file at a time, every other file as shipped.
    for (const std::string& file : FilesReadInPlay) {
        for (Damage damage : damages) {
            cases.push_back(hostileCase(caseName(file) + "_" + nameOf(damage),
                             [file, damage](const fs::path& work, const fs::path&) {
                                 damageFile(work / file, damage);
                             },
                             withdrawFor({file}, damage), damage == Damage::Unreadable));
        }
    }
    // The rules are only opened from the Help menu; they must still be left as
    // they are.
    for (Damage damage : {Damage::Missing, Damage::Directory, Damage::Pipe}) {
        cases.push_back(hostileCase(std::string("RulesTxt_") + nameOf(damage),
                         [damage](const fs::path& work, const fs::path&) {
                             damageFile(work / "rules.txt", damage);
                         },
                         noPermissionChange));
    }
    // Every data file at once.
    for (Damage damage : {Damage::Missing, Damage::Empty, Damage::Truncated, Damage::RandomBytes,
                          Damage::Directory, Damage::Pipe, Damage::Device, Damage::Unreadable}) {
        cases.push_back(hostileCase(std::string("EveryFile_") + nameOf(damage),
                         [damage](const fs::path& work, const fs::path&) {
                             for (const std::string& file : DataFiles) {
                                 damageFile(work / file, damage);
                             }
                         },
                         withdrawFor(DataFiles, damage), damage == Damage::Unreadable));
    }

    // "settings.ini" that the game may read but not write.
    cases.push_back(hostileCase("Settings_ReadOnly", [](const fs::path&, const fs::path&) {},
                     [](const fs::path& work) {
                         fs::permissions(work / "settings.ini", fs::perms::owner_read | fs::perms::group_read
                                                                    | fs::perms::others_read);
                     },
                     true));
    cases.push_back(hostileCase("Settings_InAReadOnlyDirectory", [](const fs::path&, const fs::path&) {},
                     [](const fs::path& work) {
                         fs::permissions(work, fs::perms::owner_read | fs::perms::owner_exec
                                                   | fs::perms::group_read | fs::perms::group_exec
                                                   | fs::perms::others_read | fs::perms::others_exec);
                     },
                     true));

    // Hostile contents of "settings.ini".
    const auto settingsCase = [&cases](std::string name, std::string bytes,
                                       std::vector<std::string> options = {}) {
        cases.push_back(hostileCase("Settings_" + std::move(name),
                         [bytes](const fs::path& work, const fs::path&) { writeSettings(work, bytes); },
                         noPermissionChange, false, std::move(options)));
    };
    // Numbers far beyond 32 bits wrap around; these wrap to no pause at all.
    settingsCase("HugeNumbers", "delay = 4294967296\r\nstrongerCPU = 99999999999999999999999\r\n"
                                "sound = -99999999999999999999\r\nhands3 = 1e999999\r\n");
    settingsCase("HugeHexAndBinaryNumbers", "delay = $FFFFFFFFFF\r\nstrongerCPU = %1111111111111111111111111111111111111\r\n"
                                            "sound = $-\r\n");
    settingsCase("NegativeDelay", "delay = -2147483648\r\nstrongerCPU = -1\r\nsound = -1\r\n");
    // The pause is held to a minute, thirteen times in a game: the robot rolls
    // twice and leaves before any computer turn. The hold itself is checked
    // where the pause is worked out.
    settingsCase("HugeDelay", "delay = 999999999\r\n", {"--no-entry"});
    // Keys after a group line are never found: the minute's pause would make
    // the robot give up long before the game ended.
    settingsCase("GroupLineFirst", "[Tumblevale]\r\ndelay = 60000\r\nlang = de\r\nsound = 1\r\n",
                 {"--give-up=20"});
    settingsCase("BinaryGarbage", randomBytes(16 * 1024, "settings garbage"));
    settingsCase("MarkThenBinaryGarbage", "\xEF\xBB\xBF" + randomBytes(16 * 1024, "settings garbage 2"));
    settingsCase("NoLineBreaksAndNulBytes", "delay = 0\0lang = de\0"s + std::string(4096, '\0'));
    // "lang" names a file beside the working directory, which is read like
    // any language file and left as it is.
    cases.push_back(hostileCase("Settings_LangIsAPathOutside",
                     [](const fs::path& work, const fs::path& around) {
                         writeSettings(work, "delay = 0\r\nlang = ../outside\r\n");
                         writeBytes(around / "outside.lang",
                                    "Title = From outside\r\nroll = Roll\r\nwin = wins\r\n");
                     },
                     noPermissionChange));
    settingsCase("LangIsAnAbsolutePath", "delay = 0\r\nlang = /etc/passwd\r\n");
    settingsCase("LangIsEmpty", "delay = 0\r\nlang =\r\n");
    settingsCase("LangHoldsANulByte", "delay = 0\r\nlang = en\0/../../etc/x\r\n"s);
    settingsCase("LangIsHuge", "delay = 0\r\nlang = " + std::string(100000, 'x') + "\r\n");
    settingsCase("HandNamesHugeAndMarkup",
                 "delay = 0\r\nhands0 = <b>none</b>\r\nhands7 = <img src=x>\r\nhands5 = "
                     + std::string(2u << 20, 'T') + "\r\n");
    // 40 MB, nearly all NUL bytes after a first line that would make every
    // computer turn pause a minute, were the file read.
    cases.push_back(hostileCase("Settings_FortyMegabytes",
                                [](const fs::path& work, const fs::path&) {
                                    writeSettings(work, "delay = 60000\r\nlang = de\r\n");
                                    fs::resize_file(work / "settings.ini", 40u << 20);
                                },
                                noPermissionChange, false, {"--give-up=20"}));
    cases.push_back(hostileCase("Settings_LinkLoop",
                     [](const fs::path& work, const fs::path&) {
                         removeAnything(work / "settings.ini");
                         fs::create_symlink("settings.ini", work / "settings.ini");
                     },
                     noPermissionChange));


    // Language files.
    cases.push_back(hostileCase("EnLang_FiftyMegabytes",
                     [](const fs::path& work, const fs::path&) {
                         writeBytes(work / "en.lang", fiftyMegabyteLanguage());
                     },
                     noPermissionChange));
    cases.push_back(hostileCase("EnLang_QuarterMegabyteTexts",
                     [](const fs::path& work, const fs::path&) {
                         writeBytes(work / "en.lang", languageWithHugeTexts());
                     },
                     noPermissionChange));
    cases.push_back(hostileCase("EnLang_MarkThenRandomBytes",
                     [](const fs::path& work, const fs::path&) {
                         writeBytes(work / "en.lang", "\xEF\xBB\xBF" + randomBytes(64 * 1024, "en mark"));
                     },
                     noPermissionChange));
    cases.push_back(hostileCase("BgLang_TruncatedInsideACharacter",
                     [](const fs::path& work, const fs::path&) {
                         writeSettings(work, "delay = 0\r\nlang = bg\r\n");
                         const std::string bytes = readBytes(work / "bg.lang");
                         // The first byte after the middle that continues a
                         // character: the file ends half-way through it.
                         std::size_t cut = bytes.size() / 2;
                         while (cut < bytes.size() && (static_cast<unsigned char>(bytes[cut]) & 0xC0) != 0x80) {
                             ++cut;
                         }
                         writeBytes(work / "bg.lang", std::string_view(bytes).substr(0, cut));
                     },
                     noPermissionChange));
    return cases;
}

const std::vector<HostileCase>& cases()
{
    static const std::vector<HostileCase> all = allCases();
    return all;
}

struct HostileRun
{
    std::size_t index; // into cases()
    bool asNobody;
};

// Test names and CTest's list show the case, not the bytes of the parameter.
void PrintTo(const HostileRun& run, std::ostream* out)
{
    *out << cases()[run.index].name << (run.asNobody ? " as nobody" : "");
}

std::vector<HostileRun> allRuns()
{
    std::vector<HostileRun> runs;
    for (std::size_t i = 0; i < cases().size(); ++i) {
        runs.push_back({i, false});
        if (cases()[i].aboutPermissions) {
            runs.push_back({i, true});
        }
    }
    return runs;
}

class HostileDataFiles : public ::testing::TestWithParam<HostileRun>
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tumblevale-hostile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // The unprivileged user must reach its working directory.
        fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                    | fs::perms::others_read | fs::perms::others_exec);
    }

    void TearDown() override
    {
        if (!m_root.empty()) {
            restorePermissions(m_root);
            std::error_code ec;
            fs::remove_all(m_root, ec);
        }
    }

    // The driver, where the user can run it: a build tree in a private place
    // is out of an unprivileged user's reach, a copy beside the case is not.
    fs::path programFor(const RunAs& user)
    {
        if (!user.unprivileged) {
            return GameDriver;
        }
        const fs::path copy = m_root / "driver" / GameDriver.filename();
        fs::create_directory(m_root / "driver");
        fs::copy_file(GameDriver, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                  | fs::perms::others_read | fs::perms::others_exec);
        return copy;
    }

    fs::path m_root;
};

TEST_P(HostileDataFiles, GameIsPlayedThroughAndEveryFileStaysAsItWas)
{
    const HostileCase& hostile = cases()[GetParam().index];
    RunAs user;
    if (GetParam().asNobody) {
        std::string why;
        const std::optional<RunAs> unprivileged = nobody(why);
        if (!unprivileged) {
            GTEST_SKIP() << "not run as an unprivileged user: " << why;
        }
        user = *unprivileged;
    }

    // around/ holds the working directory and whatever a case puts beside it;
    // the game's home and its log lie outside and are not compared.
    const fs::path around = m_root / "around";
    const fs::path work = around / "work";
    const fs::path home = m_root / "home";
    fs::create_directories(work);
    fs::create_directories(home);
    for (const std::string& file : DataFiles) {
        if (file != "settings.ini") {
            fs::copy_file(DataDirectory / file, work / file);
        }
    }
    writeSettings(work, PlainSettings);
    hostile.prepare(work, around);
    const fs::path program = programFor(user);
    handOver(around, user);
    handOver(home, user);
    hostile.withdrawPermissions(work);

    const Snapshot before = takeSnapshot(around);
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = runGame(program, work, home, m_root / "game.log", user,
                                  hostile.robotOptions, hostile.timeout);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));

    if (run.finished && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 121) {
        GTEST_SKIP() << "could not switch to the unprivileged user";
    }
    ASSERT_TRUE(run.finished) << "still running after " << hostile.timeout.count()
                              << " s; the game said:\n" << run.log;
    ASSERT_TRUE(WIFEXITED(run.status))
        << "ended by signal " << WTERMSIG(run.status) << "; the game said:\n" << run.log;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << "the game said:\n" << run.log;
    EXPECT_NE(run.log.find("robot: finished"), std::string::npos)
        << "the robot did not play the game through; the game said:\n" << run.log;
    const bool wholeGame = std::find(hostile.robotOptions.begin(), hostile.robotOptions.end(),
                                     "--no-entry") == hostile.robotOptions.end();
    if (wholeGame) {
        EXPECT_NE(run.log.find("game over shown"), std::string::npos) << run.log;
    }

    const Snapshot after = takeSnapshot(around);
    EXPECT_EQ(differences(before, after), "") << "the files around the game changed";
}

std::string runName(const ::testing::TestParamInfo<HostileRun>& info)
{
    return cases()[info.param.index].name + (info.param.asNobody ? "_AsNobody" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDataFiles, ::testing::ValuesIn(allRuns()), runName);

} // namespace
