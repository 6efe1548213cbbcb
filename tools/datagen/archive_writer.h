// Building ".saf" archives: a text header of "size name" lines ended by a
// "-" line, then the members' bytes back to back.
#pragma once
#include <string>
#include <vector>

struct ArchiveMember {
  std::string name;
  std::string bytes;
};

struct ArchiveBuilder {
  std::vector<ArchiveMember> members;
};

void add_member(ArchiveBuilder& archive, const std::string& name, const std::string& bytes);
// The archive as one block of bytes.
std::string archive_bytes(const ArchiveBuilder& archive);

// Writes a file through a temporary beside it, so an interrupted build never
// leaves a half-written file behind. Creates missing directories.
bool write_file_atomically(const std::string& path, const std::string& bytes);
