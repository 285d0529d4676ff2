#pragma once

#include <QString>
#include <optional>

namespace tavimo {

// The desktop's trash (the freedesktop layout under $XDG_DATA_HOME/Trash, shared with the
// file managers), with the one-step undo a "deleted" note offers.
class FileTrash {
 public:
  struct Trashed {
    QString original;  // where the file was
    QString inTrash;   // where it is now, under Trash/files
  };

  // Moves `path` into the trash; on failure, `error` says why in plain words.
  static std::optional<Trashed> moveToTrash(const QString& path, QString* error);
  // Puts a trashed file back and drops its trash record. Never replaces a file that has
  // taken the original's name meanwhile.
  static bool restore(const Trashed& item, QString* error);
};

}  // namespace tavimo
