// Small helpers shared by the test programs.
#pragma once
#include <string>
#include <vector>

namespace vmtest {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_Path; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return m_Path + "/" + relative; }

private:
  std::string m_Path;
};

// Sets an environment variable for the scope; the old value comes back afterwards.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value);  // value nullptr unsets
  ~ScopedEnv();

private:
  std::string m_Name, m_Old;
  bool m_HadOld;
};

// Writes bytes to a file, creating missing parent folders.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// The repository's root folder and its data folder.
std::string SourceDir();
std::string DataDir();
// ../shared/fixtures beside the repository (files made by other programs).
std::string SharedFixturesDir();

}  // namespace vmtest
