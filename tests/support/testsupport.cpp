#include "support/testsupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vmtest {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vmtest-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  m_Path = made ? made : tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(m_Path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_Name(name) {
  const char* old = getenv(name);
  m_HadOld = old != nullptr;
  if (old) m_Old = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (m_HadOld)
    setenv(m_Name.c_str(), m_Old.c_str(), 1);
  else
    unsetenv(m_Name.c_str());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::string SourceDir() { return VM_SOURCE_DIR; }
std::string DataDir() { return std::string(VM_SOURCE_DIR) + "/data"; }
std::string SharedFixturesDir() { return VM_SHARED_FIXTURES_DIR; }

}  // namespace vmtest
