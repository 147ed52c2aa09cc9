/*
 * Checks path resolution, joining of data names to a root, atomic writing and whole-file reading
 * against real files on disk. The fixture builds a small mixed-case tree, and the tests ask for
 * its files under other spellings and compare the result with the name on disk. The resolver
 * remembers folder listings between calls, so several tests depend on order: ask first, change the
 * folder behind the listing, then ask again. Writer tests look at the target's contents and at the
 * folder's names afterwards, which exposes leftover temporary files. Log settings, file-size limit
 * and current directory belong to the whole process, so code that changes them puts them back.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

// A small game tree with Windows-style mixed case, as original data arrives.
class FilesTest : public ::testing::Test {
protected:
  // Google Test builds a new fixture and calls this for each test. Tests that compare
  // Names("Data") count on LevelData, Props.txt and Textures being its contents, so another entry
  // here means changing their lists.
  void SetUp() override {
    vmtest::WriteFile(m_Dir / "Data/LevelData/Level1/Script.txt", "script");
    vmtest::WriteFile(m_Dir / "Data/Textures/wall.TGA", "tga");
    vmtest::WriteFile(m_Dir / "Data/Props.txt", "props");
  }
  std::string Root() const { return m_Dir.path(); }
  std::string At(const std::string& relative) const { return m_Dir / relative; }

  // Names left in a folder (to find stray temporary files).
  std::vector<std::string> Names(const std::string& relativeDir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(At(relativeDir))) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order. Sorting by byte value puts capitals before small
    // letters, and expected lists must be written in that order.
    std::sort(names.begin(), names.end());
    return names;
  }

  vmtest::TempDir m_Dir;
};

// Captures what the log file receives during a test.
class LogCapture {
public:
  // The initializers save the globals before the body overwrites them. The log is closed before
  // the folder changes, so that a file already open elsewhere does not go on receiving the lines.
  LogCapture() : m_OldUserDir(UserDir), m_OldMake(g_MakeLogFile) {
    LogCloseFile();
    UserDir = m_Dir.path();
    g_MakeLogFile = 1;
  }
  // Members are destroyed after this body, so the log file is closed while its temporary folder
  // still exists.
  ~LogCapture() {
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMake;
  }
  std::string Text() const { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }

private:
  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
  uint32_t m_OldMake;
};

// Runs of mixed separators shrink to one slash, and a trailing one stays. Once a folder is
// missing, the names below it keep their spelling: DATA/nothere/props.txt gives
// Data/nothere/props.txt, although Data/Props.txt exists.
TEST_F(FilesTest, ResolvesCaseSlashesDotsAndMissingNames) {
  struct Case {
    const char* input;     // below the root
    const char* expected;  // below the root
  } cases[] = {
      {"data/leveldata/LEVEL1/script.TXT", "Data/LevelData/Level1/Script.txt"},
      {"DATA\\LevelData\\level1\\Script.txt", "Data/LevelData/Level1/Script.txt"},
      {"data//textures\\\\/WALL.tga", "Data/Textures/wall.TGA"},
      {"data/./leveldata/../TEXTURES/wall.tga", "Data/Textures/wall.TGA"},
      // Missing names are kept as given, existing folders before them are still resolved.
      {"data/leveldata/Level2/New.TXT", "Data/LevelData/Level2/New.TXT"},
      {"DATA/nothere/props.txt", "Data/nothere/props.txt"},
      // ".." after a missing name comes back to folders that exist and resolves again.
      {"data/nothere/../props.TXT", "Data/Props.txt"},
      {"data/textures/", "Data/Textures/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ResolvePath(Root() + "\\" + c.input), At(c.expected));
  }
}

// An empty path stays empty rather than becoming the current directory, and ".." at the root stays
// at the root.
TEST_F(FilesTest, ResolvesTheRootAndEmptyPaths) {
  EXPECT_EQ(ResolvePath(""), "");
  EXPECT_EQ(ResolvePath("/"), "/");
  EXPECT_EQ(ResolvePath("/.."), "/");
  EXPECT_EQ(ResolvePath("\\\\"), "/");
}

TEST_F(FilesTest, RelativePathsStartAtTheCurrentDirectory) {
  // The current directory belongs to the process. Both answers are taken first and the directory
  // is restored before they are checked, so a wrong answer cannot leave later tests running
  // elsewhere.
  std::string old = fs::current_path().string();
  ASSERT_EQ(chdir(At("Data/LevelData").c_str()), 0);
  std::string fromHere = ResolvePath("level1\\SCRIPT.txt");
  std::string upward = ResolvePath("..\\textures\\WALL.tga");
  ASSERT_EQ(chdir(old.c_str()), 0);
  // The temporary folder may lie behind a symbolic link; getcwd reports the real folder.
  std::string real = fs::canonical(Root()).string();
  EXPECT_EQ(fromHere, real + "/Data/LevelData/Level1/Script.txt");
  EXPECT_EQ(upward, real + "/Data/Textures/wall.TGA");
}

// The first two questions miss on purpose, so listings without the new names are already held when
// the files appear. A miss must therefore look at the disk again; for sounds it is the folder name
// itself that is found late.
TEST_F(FilesTest, FindsNamesCreatedAfterTheFolderWasListed) {
  EXPECT_EQ(ResolvePath(At("data/textures/floor.tga")), At("Data/Textures/floor.tga"));  // lists Textures
  EXPECT_EQ(ResolvePath(At("data/SOUNDS/a.wav")), At("Data/SOUNDS/a.wav"));              // lists Data
  vmtest::WriteFile(At("Data/Textures/Floor.TGA"), "new");
  vmtest::WriteFile(At("Data/sounds/A.wav"), "new");
  EXPECT_EQ(ResolvePath(At("data/textures/floor.tga")), At("Data/Textures/Floor.TGA"));
  EXPECT_EQ(ResolvePath(At("data/SOUNDS/a.wav")), At("Data/sounds/A.wav"));
}

// A folder that has not changed for a while answers a miss from its listing and one stat;
// one changed just now is read again on every miss.
TEST_F(FilesTest, AMissInAnUnchangedFolderIsAnsweredWithoutReadingItAgain) {
  // This needs a folder that was not modified recently, which the freshly written fixture tree
  // cannot offer.
  const std::string settled = std::string(VM_SOURCE_DIR) + "/cmake";
  ResolvePath(settled + "/no-such-file-a");
  // The counter runs on across calls and tests, so it is compared with a saved value, never with a
  // fixed number.
  size_t read = FolderListingsRead();
  EXPECT_EQ(ResolvePath(settled + "/no-such-file-b"), settled + "/no-such-file-b");
  EXPECT_EQ(FolderListingsRead(), read);

  ResolvePath(At("Data/Textures/none-a"));
  read = FolderListingsRead();
  ResolvePath(At("Data/Textures/none-b"));
  // Exactly one more: Textures is read again for the missing name, while the folders above it are
  // found in their listings and are not.
  EXPECT_EQ(FolderListingsRead(), read + 1);
}

// Needs a case-sensitive file system; elsewhere both writes would land in one file.
TEST_F(FilesTest, ExactCaseWinsOverOtherSpellings) {
  vmtest::WriteFile(At("Data/Readme.txt"), "mixed");
  vmtest::WriteFile(At("Data/README.txt"), "upper");
  EXPECT_EQ(ResolvePath(At("Data/Readme.txt")), At("Data/Readme.txt"));
  EXPECT_EQ(ResolvePath(At("Data/README.txt")), At("Data/README.txt"));
  // No exact spelling: one of the two, the same one every time.
  std::string any = ResolvePath(At("data/readme.TXT"));
  EXPECT_TRUE(any == At("Data/Readme.txt") || any == At("Data/README.txt")) << any;
  EXPECT_EQ(ResolvePath(At("DATA/README.TXT")), any);
}

// An answer given once follows the folder's listing when it is read again: here the folder,
// read again after a miss, holds the exact spelling asked for beside the one answered before.
TEST_F(FilesTest, AnAnswerFollowsTheListingReadAfterIt) {
  vmtest::WriteFile(At("Data/Shared/Name.txt"), "first");
  // Repeating the question, and then spelling the folders differently, must not change the answer
  // while the listing stays the same.
  for (int ask = 0; ask < 3; ++ask) EXPECT_EQ(ResolvePath(At("Data/Shared/name.txt")), At("Data/Shared/Name.txt"));
  EXPECT_EQ(ResolvePath(At("DATA\\Shared\\name.txt")), At("Data/Shared/Name.txt"));
  vmtest::WriteFile(At("Data/Shared/name.txt"), "second");
  // Found names are not checked against the disk: the listing still answers.
  EXPECT_EQ(ResolvePath(At("Data/Shared/name.txt")), At("Data/Shared/Name.txt"));
  const size_t read = FolderListingsRead();
  // The miss is what makes Shared be read again. After it name.txt has an exact match and wins,
  // while NAME.txt matches neither spelling exactly and still gives Name.txt.
  EXPECT_EQ(ResolvePath(At("Data/Shared/missing.txt")), At("Data/Shared/missing.txt"));
  ASSERT_EQ(FolderListingsRead(), read + 1);  // the folder changed just now: read again
  EXPECT_EQ(ResolvePath(At("Data/Shared/name.txt")), At("Data/Shared/name.txt"));
  EXPECT_EQ(ResolvePath(At("data/shared/NAME.txt")), At("Data/Shared/Name.txt"));
  // The same through a folder further up: Data, read again, holds "shared" beside "Shared".
  EXPECT_EQ(ResolvePath(At("Data/Textures/wall.tga")), At("Data/Textures/wall.TGA"));
  vmtest::WriteFile(At("Data/shared/name.txt"), "third");
  EXPECT_EQ(ResolvePath(At("Data/shared/name.txt")), At("Data/Shared/name.txt"));
  // Asked for its side effect: a miss directly in Data rereads Data, not Shared. Before it
  // "shared" still leads to Shared; after it both folders are told apart.
  ResolvePath(At("Data/missing.txt"));
  EXPECT_EQ(ResolvePath(At("Data/shared/name.txt")), At("Data/shared/name.txt"));
  EXPECT_EQ(ResolvePath(At("Data/Shared/name.txt")), At("Data/Shared/name.txt"));
  EXPECT_EQ(ResolvePath(At("Data/Textures/wall.tga")), At("Data/Textures/wall.TGA"));
}

TEST_F(FilesTest, OpenFileUsesTheResolver) {
  FILE* f = OpenFile(At("DATA\\leveldata\\level1\\SCRIPT.TXT"), "rb");
  ASSERT_NE(f, nullptr);
  // Zero-filled and longer than the six bytes read, so the text is terminated for the string
  // comparison.
  char buf[16] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 6u);
  fclose(f);
  EXPECT_STREQ(buf, "script");

  FILE* created = OpenFile(At("data\\textures\\NEW.txt"), "wb");
  ASSERT_NE(created, nullptr);
  fclose(created);
  EXPECT_TRUE(vmtest::FileExists(At("Data/Textures/NEW.txt")));
  EXPECT_EQ(OpenFile(At("data/missing/x.txt"), "rb"), nullptr);
}

// Four threads add files to one folder and resolve them there, so listings are renewed while other
// threads use them. Each thread counts in its own element of a vector that never grows, which
// needs no lock.
TEST_F(FilesTest, ResolvesFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &wrong] {
      for (int i = 0; i < 50; ++i) {
        std::string name = "Data/Textures/T" + std::to_string(t) + "_" + std::to_string(i) + ".tga";
        vmtest::WriteFile(At(name), "x");
        // Asks for t2_7.TGA where T2_7.tga was just written. A listing read earlier by another
        // thread may lack it, so the miss path is used under load.
        if (ResolvePath(At("data/textures/t" + std::to_string(t) + "_" + std::to_string(i) + ".TGA")) != At(name))
          ++wrong[t];
      }
    });
  }
  // The counts may be read only after the joins, and the threads refer to locals of this test.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// A leading separator does not make a name absolute; it still starts at the root. Going up is
// allowed while the path stays inside: data\..\Data returns to the root and enters Data again.
TEST_F(FilesTest, JoinsDataNamesToTheirRoot) {
  struct Case {
    const char* name;
    const char* expected;  // below the root
  } cases[] = {
      {"\\data\\leveldata\\level1\\script.txt", "Data/LevelData/Level1/Script.txt"},
      {"/DATA/PROPS.TXT", "Data/Props.txt"},
      {"data\\textures\\wall.tga", "Data/Textures/wall.TGA"},
      {"data\\..\\Data\\.\\props.txt", "Data/Props.txt"},
      {"data\\savegames\\slot1.sav", "Data/savegames/slot1.sav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_TRUE(JoinDataPath(Root(), c.name, &out));
    EXPECT_EQ(out, At(c.expected));
  }
}

// Depth decides, not the mere presence of "..": data\..\..\secret.txt goes down one, back to the
// root, then one above it, and is refused. A "." adds no depth. A drive letter is refused even
// without a slash after it.
TEST_F(FilesTest, RefusesDriveLettersAndNamesLeavingTheRoot) {
  const char* refused[] = {"C:\\data\\props.txt", "c:props.txt", "..\\secret.txt", "\\..\\secret.txt",
                           "data\\..\\..\\secret.txt", "data/./../../secret.txt"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    // A new capture per name, so a message about an earlier name cannot satisfy the check. The
    // name must be logged as it was passed in.
    LogCapture log;
    std::string out = "untouched";
    EXPECT_FALSE(JoinDataPath(At("Data"), name, &out));
    EXPECT_EQ(out, "untouched");
    EXPECT_NE(log.Text().find(name), std::string::npos) << log.Text();
  }
}

// ---- AtomicFileWriter ----

TEST_F(FilesTest, CommitReplacesTheFileAndLeavesNoTemporary) {
  vmtest::WriteFile(At("Data/Prefs.txt"), "old contents");
  // A new file would not normally get mode 0640, so finding it after the commit shows that the
  // replacement took over the old file's permissions.
  chmod(At("Data/Prefs.txt").c_str(), 0640);
  {
    AtomicFileWriter w(At("data\\prefs.TXT"));
    ASSERT_TRUE(w.IsOpen());
    EXPECT_EQ(w.Path(), At("Data/Prefs.txt"));
    EXPECT_TRUE(w.Write("a=1\n", 4));
    EXPECT_TRUE(w.Printf("%s=%d\n", "b", 2));
    // Writing straight to the stream may be mixed with Write and Printf; the contents keep the
    // order of the calls.
    fputs("c=3\n", w.File());
    EXPECT_TRUE(w.Commit());
    EXPECT_FALSE(w.Commit());  // nothing left to commit
  }
  EXPECT_EQ(vmtest::ReadFile(At("Data/Prefs.txt")), "a=1\nb=2\nc=3\n");
  struct stat st;
  ASSERT_EQ(stat(At("Data/Prefs.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Names("Data"), (std::vector<std::string>{"LevelData", "Prefs.txt", "Props.txt", "Textures"}));
}

TEST_F(FilesTest, NewFileIsCreatedOnCommitOnly) {
  AtomicFileWriter w;
  ASSERT_TRUE(w.Open(At("data/levelData/level1/New.lvl")));
  EXPECT_TRUE(w.Write("abc", 3));
  // Until the commit, the written bytes are not visible under the target name.
  EXPECT_FALSE(vmtest::FileExists(At("Data/LevelData/Level1/New.lvl")));
  EXPECT_TRUE(w.Commit());
  EXPECT_EQ(vmtest::ReadFile(At("Data/LevelData/Level1/New.lvl")), "abc");
  EXPECT_EQ(ResolvePath(At("data/leveldata/level1/new.LVL")), At("Data/LevelData/Level1/New.lvl"));
}

// Two ways to give up: the first writer is simply destroyed, the second is discarded explicitly,
// after which Commit refuses. Neither may touch the target or leave a temporary file.
TEST_F(FilesTest, WithoutCommitTheOldFileStays) {
  vmtest::WriteFile(At("Data/Props.txt"), "old");
  {
    AtomicFileWriter w(At("Data/Props.txt"));
    ASSERT_TRUE(w.IsOpen());
    EXPECT_TRUE(w.Write("new contents", 12));
  }
  {
    AtomicFileWriter w(At("Data/Props.txt"));
    EXPECT_TRUE(w.Write("other", 5));
    w.Discard();
    EXPECT_FALSE(w.Commit());
  }
  EXPECT_EQ(vmtest::ReadFile(At("Data/Props.txt")), "old");
  EXPECT_EQ(Names("Data"), (std::vector<std::string>{"LevelData", "Props.txt", "Textures"}));
}

// A full disk, imitated with the file-size limit: writes past it fail with EFBIG.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. It is ignored before the limit drops, so that an
    // oversized write returns an error instead.
    m_OldHandler = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_Old);
    rlimit limit = m_Old;
    // Lowering just the soft limit lets the destructor raise it again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse order: the limit goes back first, so the default signal handling never meets
  // the small limit.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_Old);
    signal(SIGXFSZ, m_OldHandler);
  }

private:
  rlimit m_Old;
  sighandler_t m_OldHandler;
};

TEST_F(FilesTest, AFailedWriteKeepsTheOldFile) {
  vmtest::WriteFile(At("Data/Props.txt"), "old");
  std::string big(1 << 20, 'x');
  LogCapture log;
  bool wrote, committed;
  {
    // The limit covers all files the process writes, the log included; 64 KiB leaves room for the
    // message while the 1 MiB write exceeds it. The writer is declared later and so is destroyed
    // while the limit still holds.
    FileSizeLimit limit(64 * 1024);
    AtomicFileWriter w(At("Data/Props.txt"));
    ASSERT_TRUE(w.IsOpen());
    wrote = w.Write(big.data(), big.size());
    committed = w.Commit();
  }
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(committed);
  EXPECT_EQ(vmtest::ReadFile(At("Data/Props.txt")), "old");
  EXPECT_EQ(Names("Data"), (std::vector<std::string>{"LevelData", "Props.txt", "Textures"}));
  EXPECT_NE(log.Text().find("Props.txt"), std::string::npos) << log.Text();
}

TEST_F(FilesTest, AFailedFlushThroughTheStreamIsCaughtByCommit) {
  vmtest::WriteFile(At("Data/Props.txt"), "old");
  bool committed;
  {
    FileSizeLimit limit(1024);
    AtomicFileWriter w(At("Data/Props.txt"));
    ASSERT_TRUE(w.IsOpen());
    for (int i = 0; i < 200; ++i) fputs("0123456789", w.File());  // 2000 bytes, mostly buffered
    // The fputs results are ignored, and 2000 bytes exceed the limit of 1024. Whether the error
    // comes during the loop or at the final flush, Commit has to report it.
    committed = w.Commit();
  }
  EXPECT_FALSE(committed);
  EXPECT_EQ(vmtest::ReadFile(At("Data/Props.txt")), "old");
  EXPECT_EQ(Names("Data"), (std::vector<std::string>{"LevelData", "Props.txt", "Textures"}));
}

TEST_F(FilesTest, AFailedRenameRemovesTheTemporaryFile) {
  // A folder stands where the file should go: the rename is refused.
  AtomicFileWriter w(At("Data/Textures"));
  ASSERT_TRUE(w.IsOpen());
  EXPECT_TRUE(w.Write("x", 1));
  EXPECT_FALSE(w.Commit());
  EXPECT_TRUE(fs::is_directory(At("Data/Textures")));
  // The writer is still alive here, so the failed Commit itself removed the temporary file, not
  // the destructor.
  EXPECT_EQ(Names("Data"), (std::vector<std::string>{"LevelData", "Props.txt", "Textures"}));
}

// After a failed Open the writer can still be called: its methods return false or null, and the
// missing folder is not created.
TEST_F(FilesTest, AWriterInAMissingFolderDoesNothing) {
  AtomicFileWriter w;
  EXPECT_FALSE(w.Open(At("Data/NoSuchFolder/x.txt")));
  EXPECT_FALSE(w.IsOpen());
  EXPECT_EQ(w.File(), nullptr);
  EXPECT_FALSE(w.Write("x", 1));
  EXPECT_FALSE(w.Printf("x"));
  EXPECT_FALSE(w.Commit());
  EXPECT_FALSE(fs::exists(At("Data/NoSuchFolder")));
}

}  // namespace

namespace {

TEST(ReadFileTest, WholeFilesAreReadAndFoldersRefused) {
  vmtest::TempDir dir;
  // The explicit length keeps the zero byte and the "c" after it; without it the string would end
  // at "ab".
  vmtest::WriteFile(dir / "Data/Shader/A.fx", std::string("ab\0c", 4));
  std::string text;
  ASSERT_TRUE(ReadFileText(dir / "data\\shader\\a.FX", &text));
  EXPECT_EQ(text, std::string("ab\0c", 4));
  // Starts non-empty to show that a failed read clears the output. The same holds below for text,
  // which still has the four bytes from the first read. JoinDataPath differs: it leaves its output
  // alone on refusal.
  std::vector<uint8_t> bytes{9};
  EXPECT_FALSE(ReadFileBytes(dir / "Data", &bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(ReadFileText(dir / "missing", &text));
  EXPECT_TRUE(text.empty());
}

}  // namespace
