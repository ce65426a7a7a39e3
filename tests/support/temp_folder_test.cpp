// Temporary folders go away with their owner, and only with their owner.
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "support/tiff_builder.h"

namespace fs = std::filesystem;

namespace {

// Runs `body` in a forked child that ends through std::exit, as the tests'
// child runs do (static destructors run there too); returns its exit code.
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // std::exit does not unwind the stack, so the local TempFolder objects that the child inherits
  // from the test are not destroyed in it; only objects of static duration are.
  if (pid == 0) std::exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no exit code can equal, as those lie between 0 and
  // 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(TempFolder, IsRemovedWithEverythingInItWhenItGoes) {
  fs::path kept;
  {
    const TempFolder folder("faxtest-folder");
    kept = folder.path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_EQ(kept.parent_path(), fs::temp_directory_path());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the name begins with the prefix.
    EXPECT_EQ(kept.filename().string().rfind("faxtest-folder-", 0), 0u) << kept;
    const std::string file = folder.write("a.tif", {1, 2, 3});
    EXPECT_EQ(file, (kept / "a.tif").string());
    EXPECT_EQ(fs::file_size(file), 3u);
    EXPECT_EQ(folder.write("empty.tif", {}), folder.file("empty.tif"));
    EXPECT_EQ(fs::file_size(folder.file("empty.tif")), 0u);
    fs::create_directories(kept / "sub" / "deeper");
    std::ofstream(kept / "sub" / "deeper" / "b.tif") << "x";
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempFolder, EachIsFreshAndAMoveHandsOverTheRemoval) {
  TempFolder first;
  const TempFolder second;
  EXPECT_NE(first.path(), second.path());

  const fs::path path = first.path();
  fs::path moved_path;
  {
    // The inner scope ends the new owner's life while `first` still exists, so the removal seen
    // below can only come from `moved`.
    TempFolder moved(std::move(first));
    moved_path = moved.path();
    EXPECT_EQ(moved_path, path);
  }
  EXPECT_FALSE(fs::exists(path)) << "the folder goes with the object it was moved to";

  TempFolder target;
  const fs::path replaced = target.path();
  TempFolder source;
  const fs::path source_path = source.path();
  target = std::move(source);
  EXPECT_FALSE(fs::exists(replaced)) << "a folder assigned over is removed";
  EXPECT_TRUE(fs::exists(source_path));
  EXPECT_EQ(target.path(), source_path);
}

TEST(TempFolder, AForkedChildLeavesItsParentsFolders) {
  const TempFolder folder;
  // Written before the fork, so the static folder behind write_temp_file already exists with the
  // parent's process id. The child inherits a copy of it and destroys that copy in std::exit,
  // where the id check in remove() is what keeps the file.
  const std::string file = tiffbuild::write_temp_file({1}, "parent.tif");
  EXPECT_EQ(in_child([] { return 0; }), 0);
  EXPECT_TRUE(fs::is_directory(folder.path()));
  EXPECT_TRUE(fs::exists(file)) << "a child's exit must not take its parent's files";

  // A folder that the child makes is the child's to remove.
  const std::string child_list = folder.file("child-folder");
  // Being static, `own` outlives the body and is destroyed during std::exit. Its path reaches the
  // parent through a file in the parent's folder, because the child's memory is gone by then.
  EXPECT_EQ(in_child([&] {
              static const TempFolder own("faxtest-child");
              std::ofstream(child_list) << own.path().string();
              return 0;
            }),
            0);
  std::string child_folder;
  std::ifstream(child_list) >> child_folder;
  // An empty name does not exist either, so without this check the next expectation would pass
  // even if the child had written nothing.
  ASSERT_FALSE(child_folder.empty());
  EXPECT_FALSE(fs::exists(child_folder));
}

TEST(TempFolder, WrittenTestFilesGoWhenTheProgramEnds) {
  const TempFolder folder;
  const std::string list = folder.file("written");
  EXPECT_EQ(in_child([&] {
              std::ofstream(list) << tiffbuild::write_temp_file({1, 2}, "a.tif") << "\n"
                                  << tiffbuild::write_temp_file({3}, "a.tif") << "\n";
              return 0;
            }),
            0);
  std::ifstream in(list);
  std::string first, second;
  in >> first >> second;
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second) << "the same name twice gives two files";
  for (const fs::path& written : {fs::path(first), fs::path(second)}) {
    EXPECT_FALSE(fs::exists(written)) << written;
    // The parent path is the folder made for that one file, so an empty folder left behind counts
    // as a failure too.
    EXPECT_FALSE(fs::exists(written.parent_path())) << written.parent_path();
  }
}
