#include "reel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_output.h"

FileResult replace_file(const std::string& path, std::string_view data) {
  // Named by host and process: machines sharing a folder may run the same
  // picture at once (a share submitted again while it still runs), and their
  // process numbers may well be alike.
  char host[256] = "host";
  if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "host");
  host[sizeof host - 1] = '\0';
  for (char* c = host; *c != '\0'; ++c) {
    if (*c == '/') *c = '_';
  }
  const std::string temporary = path + ".part-" + host + "-" + std::to_string(getpid());
  FileBeside file;
  int error = file.open(path, temporary, 0666, FileBeside::Naming::TEMPORARY);
  if (error == 0) error = file.write(data);
  if (error == 0) error = file.put_in_place(false);
  if (error != 0) return {false, file_failure("write", path, error)};
  return {true, {}};
}

FileResult create_new_file(const std::string& path, std::string_view data) {
  const CreateResult created = create_whole(path, data);
  if (created.error == EEXIST && created.failed_at == CreateResult::Step::OPEN) {
    return {false, path + " already exists"};
  }
  if (created.error != 0) return {false, file_failure("write", path, created.error)};
  return {true, {}};
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}
