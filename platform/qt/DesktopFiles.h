#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QMimeData;

namespace tavimo {

// What the desktop does with a file the app made: open it in its default application, show
// it in the file manager, put it on the clipboard as a file. Every failure is told in plain
// words that name what is missing, for the caller's message box.
class DesktopFiles {
 public:
  // `error` is empty when the job was handed on; called once, on the main thread.
  using Done = std::function<void(const QString& error)>;

  // Opens `path` in the desktop's default application for its type (xdg-open).
  static void open(const QString& path, const Done& done);
  // Shows `path` selected in the file manager, through the desktop's FileManager1 interface
  // where the session bus has one, else by opening its folder.
  static void showInFolder(const QString& path, const Done& done);

  // The clipboard and drag data of files, as file managers write it: a URI list, the GNOME
  // "copied files" form many file managers read, and the plain paths as text.
  static QMimeData* mimeDataFor(const QStringList& paths);
  static void copyToClipboard(const QStringList& paths);
};

}  // namespace tavimo
