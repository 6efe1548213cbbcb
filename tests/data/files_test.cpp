// Data locations, ".saf" archives, the file index, backups and safe names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/memory.h"
#include "data/file_index.h"
#include "data/files.h"
#include "data_tree.h"
#include "test_support.h"

namespace {

std::string read_name(const char* name) {
  char* text = file_to_string(name);
  std::string out = text ? text : "<none>";
  release(text);
  return out;
}

// Copies the index's null-terminated name list; a null index gives an empty vector.
std::vector<std::string> listed() {
  std::vector<std::string> out;
  for (const char* const* n = file_index(); n && *n; ++n) out.push_back(*n);
  return out;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

TEST(Archive, HeaderTable) {
  struct Case {
    const char* archive;
    const char* member;   // looked up after indexing
    long long offset;     // -1: the member must be absent
    long long size;
  };
  // Each archive is a header of "size name" lines closed by "-\n", with member bytes following in
  // header order. Offsets count from the file start: "5 a.txt\n" is 8 bytes and "-\n" 2, so hello
  // sits at 10; in the big case the header takes 8 + 25 + 4 + 2 = 39 bytes.
  const Case cases[] = {
      {"5 a.txt\n-\nhello", "a.txt", 10, 5},
      {"5 a.txt\nhello", "a.txt", -1, 0},                       // no "-" line
      {"5 a.txt\n-", "a.txt", -1, 0},                           // "-" without its line feed
      {"x a.txt\n-\nhello", "a.txt", -1, 0},                    // no leading number
      {"3 a.txt\n4 dir//b.txt\n-\nabcdefg", "dir/b.txt", 26, 4},  // runs of "/" collapse
      {"10 a.txt\n-\nhello", "a.txt", -1, 0},                   // truncated member
      {"2 a.txt\n99999999999999999999 big\n1 c\n-\nab", "a.txt", 39, 2},
      {"2 a.txt\n99999999999999999999 big\n1 c\n-\nab", "big", -1, 0},  // past the end
      {"2 a.txt\n99999999999999999999 big\n1 c\n-\nab", "c", -1, 0},
  };
  for (const Case& c : cases) {
    // A fresh tree per case, so each archive is indexed alone.
    DataTree t = make_data_tree("saf");
    put_file(t.data + "test.saf", c.archive);
    const IndexEntry* e = find_index_entry(c.member);
    if (c.offset < 0) {
      EXPECT_EQ(e, nullptr) << c.archive;
    } else {
      ASSERT_NE(e, nullptr) << c.archive;
      EXPECT_EQ(e->offset, c.offset) << c.archive;
      EXPECT_EQ(e->size, c.size) << c.archive;
      // Members of an archive in the data folder rank 2, and open_path names the archive itself.
      EXPECT_EQ(e->rank, 2);
      EXPECT_EQ(std::string(e->open_path), t.data + "test.saf");
    }
    end_data_tree();
  }
}

TEST(Archive, MembersReadThroughOpenData) {
  DataTree t = make_data_tree("members");
  put_file(t.data + "pack.saf", "5 a.txt\n5 b.txt\n-\nhelloworld");
  EXPECT_EQ(read_name("@a.txt"), "hello");  // stops at the member's end
  EXPECT_EQ(read_name("@b.txt"), "world");
  Stream* s = open_data("@b.txt", "rb");
  ASSERT_NE(s, nullptr);
  // The stream's limit is the member size, and seek positions count from the member's first byte:
  // offset 2 of "world" is 'r'.
  EXPECT_EQ(s->limit, 5);
  EXPECT_TRUE(seek(s, 2));
  EXPECT_EQ(read_char(s), 'r');
  close_data(s);
  end_data_tree();
}

TEST(FileIndex, RanksDecideWhichCopyIsRead) {
  DataTree t = make_data_tree("ranks");
  put_file(t.home + "both", "home");
  put_file(t.data + "both", "data");
  put_file(t.data + "data_and_archive", "data");
  put_file(t.data + "zzzz.saf", "4 both\n4 data_and_archive\n4 only_base\n4 two_archives\n-\nbasebasebasebase");
  put_file(t.data + "sub/extra.saf", "5 two_archives\n-\nextra");
  // Lower rank wins: the home copy over the data folder's, and a loose data file over an archive
  // member.
  EXPECT_EQ(read_name("@both"), "home");
  EXPECT_EQ(read_name("@data_and_archive"), "data");
  EXPECT_EQ(read_name("@only_base"), "base");
  // "sub/extra.saf" sorts before "zzzz.saf", so its member wins.
  EXPECT_EQ(read_name("@two_archives"), "extra");
  const IndexEntry* e = find_index_entry("two_archives");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->rank, 2);
  // The members of zzzz.saf rank 3, one below other archives.
  EXPECT_EQ(find_index_entry("only_base")->rank, 3);
  // Home ranks 0, the data directory 1.
  EXPECT_EQ(find_index_entry("both")->rank, 0);

  // The listing is sorted and merges loose files, the archive files themselves and archive
  // members, each name once.
  std::vector<std::string> names = listed();
  std::vector<std::string> expected = {"both", "data_and_archive", "only_base", "sub/extra.saf", "two_archives",
                                       "zzzz.saf"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(file_exists("@only_base"));
  // file_exists takes names with or without "@" and ignores case.
  EXPECT_TRUE(file_exists("ONLY_BASE"));
  EXPECT_FALSE(file_exists("nothing"));
  end_data_tree();
}

TEST(FileIndex, LookupIgnoresCaseButDirectOpeningDoesNot) {
  DataTree t = make_data_tree("case");
  put_file(t.data + "config", "lower");
  put_file(t.data + "Mixed", "x");
  put_file(t.home + "mixed", "y");
  EXPECT_EQ(read_name("@Config"), "lower");  // found through the index
  // Of "Mixed" in the data folder and "mixed" in home, the home copy is read even though neither
  // matches the asked case.
  EXPECT_EQ(read_name("@MIXED"), "y");
  std::vector<std::string> names = listed();
  // One name per case-insensitive spelling; the home directory's comes first.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "config");
  EXPECT_EQ(names[1], "mixed");
  char text[256];
  EXPECT_TRUE(describe_index_entry(0, text, sizeof text));
  EXPECT_EQ(std::string(text), "config -> " + t.data + "config");
  // Only indices 0 and 1 exist, so 3 fails.
  EXPECT_FALSE(describe_index_entry(3, text, sizeof text));
  char small[8];
  // A too-small buffer still returns true, with the text cut to seven characters and a terminator.
  EXPECT_TRUE(describe_index_entry(0, small, sizeof small));
  EXPECT_STREQ(small, "config ");
  end_data_tree();
}

TEST(FileIndex, GzipFormsArePreferredByRank) {
  DataTree t = make_data_tree("gzrank");
  put_file(t.data + "x", "plain data");
  // A .gz file counts as a form of "x" for lookup; the home copy's rank beats the plain data copy,
  // and its contents come back decompressed.
  put_file(t.home + "x.gz", gzip_image("gzip home"));
  EXPECT_EQ(read_name("@x"), "gzip home");

  std::string packed = gzip_image("packed");
  // Member sizes come from packed.size() so the header matches the concatenated bytes.
  put_file(t.data + "pack.saf", "5 y\n" + std::to_string(packed.size()) + " y.gz\n" +
                                    std::to_string(packed.size()) + " z.gz\n-\nplain" + packed + packed);
  EXPECT_EQ(read_name("@y"), "plain");  // both in one archive: the plain member
  EXPECT_EQ(read_name("@z"), "packed");
  end_data_tree();
}

TEST(OpenData, WritesLandInTheHomeDirectoryWithBackups) {
  DataTree t = make_data_tree("write");
  // A "wb" open goes to the home folder and creates the demos folder on the way.
  Stream* s = open_data("@demos/one.zqdemo", "wb");
  ASSERT_NE(s, nullptr);
  write_text(s, "first");
  EXPECT_TRUE(close_data(s));
  EXPECT_EQ(read_text_file(t.home + "demos/one.zqdemo"), "first");

  put_file(t.home + "demos/one.zqdemo.~1~", "b1");
  put_file(t.home + "demos/one.zqdemo.~2~", "b2");
  // "~wb" first moves the existing file to the next unused backup number, here ~3~ after ~1~ and
  // ~2~, leaving older backups alone.
  s = open_data("@demos/one.zqdemo", "~wb");
  ASSERT_NE(s, nullptr);
  write_text(s, "second");
  close_data(s);
  EXPECT_EQ(read_text_file(t.home + "demos/one.zqdemo.~3~"), "first");
  EXPECT_EQ(read_text_file(t.home + "demos/one.zqdemo"), "second");
  EXPECT_EQ(read_text_file(t.home + "demos/one.zqdemo.~1~"), "b1");

  // No backup of a file that does not exist yet.
  s = open_data("@fresh", "~wb");
  ASSERT_NE(s, nullptr);
  close_data(s);
  EXPECT_FALSE(exists(t.home + "fresh.~1~"));
  end_data_tree();
}

TEST(OpenData, NamesFromOutsideMustStayInsideTheTree) {
  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {
      {"@tracks/rabbithill/desc", true}, {"demos/a..b.zqdemo", true}, {"@..", false},
      {"@../config", false},             {"@a/../../b", false},       {"@a\\..\\b", false},
      {"/etc/passwd", false},            {"@/etc/passwd", false},     {"C:/x", false},
      {"@c:x", false},                   {"\\\\server\\share", false}, {"", false},
      {"@", false},                      {"..hidden", true},
  };
  // Rejected: any ".." component with either slash, absolute and drive-letter paths, UNC paths,
  // and empty or bare "@" names; ".." inside a component is fine.
  for (const Case& c : cases) EXPECT_EQ(is_safe_data_name(c.name), c.safe) << c.name;

  DataTree t = make_data_tree("safe");
  put_file(t.root + "/outside", "secret");
  // Escaping names fail on open and on rename, and a refused write creates nothing outside home.
  EXPECT_EQ(open_data("@../../outside", "rb"), nullptr);
  EXPECT_EQ(open_data("@../escape", "wb"), nullptr);
  EXPECT_FALSE(exists(t.root + "/xdg/escape"));
  EXPECT_FALSE(rename_data("@../x", "@y"));
  end_data_tree();
}

TEST(OpenData, OverlongPathsFailInsteadOfBeingCut) {
  DataTree t = make_data_tree("long");
  std::string name = "@" + std::string(600, 'n');
  EXPECT_EQ(open_data(name.c_str(), "wb"), nullptr);
  // The cut name must not have been written either.
  std::string cut = std::string(511 - t.home.size(), 'n');
  EXPECT_FALSE(exists(t.home + cut));
  EXPECT_EQ(open_data(std::string(600, 'x').c_str(), "rb"), nullptr);
  char path[1024];
  // home_path also refuses the 601-character name, even with a 1024-byte buffer.
  EXPECT_FALSE(home_path(name.c_str(), path, sizeof path));
  end_data_tree();
}

TEST(OpenData, FileToStringRefusesHugeFiles) {
  DataTree t = make_data_tree("tostring");
  put_file(t.data + "small", "abc");
  EXPECT_EQ(read_name("@small"), "abc");
  EXPECT_EQ(read_name("@missing"), "<none>");
  put_file(t.data + "huge", "");
  // truncate extends the empty file to exactly file_to_string_limit bytes, which is refused; one
  // byte less is read.
  ASSERT_EQ(truncate((t.data + "huge").c_str(), file_to_string_limit), 0);
  EXPECT_EQ(read_name("@huge"), "<none>");
  ASSERT_EQ(truncate((t.data + "huge").c_str(), file_to_string_limit - 1), 0);
  char* text = file_to_string("@huge");
  EXPECT_NE(text, nullptr);
  release(text);
  // A directory is not a file.
  make_directories((t.data + "folder").c_str());
  EXPECT_EQ(open_data("@folder", "rb"), nullptr);
  end_data_tree();
}

TEST(OpenData, ReplacingKeepsTheOldFileUntilTheNewOneIsComplete) {
  DataTree t = make_data_tree("replace");
  put_file(t.home + "settings", "old");
  chmod((t.home + "settings").c_str(), 0600);
  Stream* s = open_replacing("@settings");
  ASSERT_NE(s, nullptr);
  write_text(s, "new but unfinished");
  // open_replacing writes elsewhere, so the old contents stay until close_data renames the new
  // file over them.
  EXPECT_EQ(read_text_file(t.home + "settings"), "old");
  abandon_data(s);  // as if the program stopped before the rename
  EXPECT_EQ(read_text_file(t.home + "settings"), "old");

  s = open_replacing("@settings");
  write_text(s, "new");
  EXPECT_TRUE(close_data(s));
  EXPECT_EQ(read_text_file(t.home + "settings"), "new");
  struct stat st;
  ASSERT_EQ(stat((t.home + "settings").c_str(), &st), 0);
  // The replaced file keeps the old file's 0600 mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the file itself is left in the folder.
  std::vector<std::string> names = listed();
  EXPECT_EQ(names, std::vector<std::string>{"settings"});

  put_file(t.home + "from", "moved");
  // rename_data overwrites an existing target; a second call fails because the source is gone.
  EXPECT_TRUE(rename_data("@from", "@settings"));
  EXPECT_EQ(read_text_file(t.home + "settings"), "moved");
  EXPECT_FALSE(exists(t.home + "from"));
  EXPECT_FALSE(rename_data("@from", "@settings"));
  end_data_tree();
}

TEST(OpenData, ReplacingWriteTemporariesAreNotDataAndStaleOnesOfOursGo) {
  DataTree t = make_data_tree("temporaries");
  // What a crash mid-write leaves, as open_replacing names it.
  Stream* s = open_replacing("@setups/mine");
  ASSERT_NE(s, nullptr);
  // The last component of temp_path is checked against is_replacing_temporary, so the names below
  // follow the same pattern: base name, a dot, six characters, ".zqnew".
  std::string temp = s->temp_path;
  std::string base = temp.substr(temp.rfind('/') + 1);
  EXPECT_TRUE(is_replacing_temporary(base.c_str())) << base;
  abandon_data(s);

  put_file(t.home + "config", "xres=800\n");
  put_file(t.home + "config.a1B2c3.zqnew", "xres=");            // an old crash's
  put_file(t.home + "setups/mine.Zz9yX8.zqnew", "half");        // another instance writing now
  put_file(t.data + "tracks/t/desc.q1w2e3.zqnew", "");          // not in our home: kept
  put_file(t.home + "demos/a.zqdemo", "data");                  // data that only looks alike
  put_file(t.home + "notes.abcdef", "data");
  put_file(t.home + "x.abc.zqnew", "data");
  // Only the config temporary is aged, to twice stale_temporary_seconds; the setups one stays
  // fresh.
  struct timespec old[2] = {{time(nullptr) - 2 * stale_temporary_seconds, 0},
                            {time(nullptr) - 2 * stale_temporary_seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (t.home + "config.a1B2c3.zqnew").c_str(), old, 0), 0);

  // Listing the index hides replacing temporaries and deletes the stale one in home; the fresh one
  // and the one in the data folder stay on disk, and "x.abc.zqnew", with a three-character middle,
  // is listed as data.
  std::vector<std::string> names = listed();
  EXPECT_EQ(names, (std::vector<std::string>{"config", "demos/a.zqdemo", "notes.abcdef", "x.abc.zqnew"}));
  EXPECT_FALSE(exists(t.home + "config.a1B2c3.zqnew"));
  EXPECT_TRUE(exists(t.home + "setups/mine.Zz9yX8.zqnew"));
  EXPECT_TRUE(exists(t.data + "tracks/t/desc.q1w2e3.zqnew"));
  EXPECT_EQ(read_text_file(t.home + "config"), "xres=800\n");
  end_data_tree();
}

TEST(FindGameData, NeedsTheBaseArchive) {
  DataTree t = make_data_tree("find");
  // With an empty data folder nothing counts as game data; a zzzz.saf holding only the "-\n"
  // header terminator, with no members, is enough.
  EXPECT_FALSE(find_game_data());
  put_file(t.data + "zzzz.saf", "-\n");
  EXPECT_TRUE(find_game_data());
  end_data_tree();
}
