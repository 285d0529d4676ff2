#include <gtest/gtest.h>
#include <unistd.h>

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/qt/CopyImageService.h"
#include "platform/qt/EmailService.h"
#include "platform/qt/ImageItem.h"
#include "platform/qt/OpenInViewerService.h"
#include "platform/qt/SaveAsService.h"
#include "platform/qt/SaveToPicturesService.h"
#include "tests/platform/qt/QtTestSupport.h"
#include "tests/platform/qt/SharingTestSupport.h"

namespace tavimo {
namespace {

using Outcome = SharingService::Outcome;
using testing::entriesOf;
using testing::FakePrograms;
using testing::ScopedEnvironment;
using testing::showsExactly;

const QString kTitle = QStringLiteral("Funny Image");
const QString kText = QStringLiteral("Image taken with Tavimo. Get it at https://tavimo.example/get");

// Title and text are fixed, so a test can look for the same two strings later, in the PNG's text
// entries or in the arguments handed to the mail program.
ImageItem itemFor(ImageRef image) {
  ImageItem item(std::move(image), kTitle);
  item.setText(kText);
  return item;
}

// The one answer of a share, waited for; the service may answer long after share() returned.
struct Answer {
  // Held by shared pointer because the completion keeps its own copy: an answer that comes after
  // this object is gone still lands in a live vector.
  std::shared_ptr<std::vector<SharingService::Result>> results =
      std::make_shared<std::vector<SharingService::Result>>();
  // Appends instead of overwriting, so a service that answers twice leaves two entries and the
  // count gives it away.
  SharingService::Completion completion() {
    return [results = results](const SharingService::Result& r) { results->push_back(r); };
  }
  // qWaitFor keeps processing events while it waits, which lets answers driven by timers or child
  // processes come in. It returns as soon as the first result is there, and false after the
  // timeout.
  bool arrived(int timeoutMs = 10000) const {
    return QTest::qWaitFor([&] { return !results->empty(); }, timeoutMs);
  }
  // Needs at least one result, as front() on an empty vector is undefined; call it only once
  // arrived() has returned true.
  const SharingService::Result& result() const { return results->front(); }
};

// Shares without a parent window and blocks until the answer. With no answer it records a test
// failure and returns a default Result, so the caller carries on without reading an empty vector.
SharingService::Result shareNow(SharingService& service, const ImageItem& item) {
  Answer answer;
  service.share(item, nullptr, answer.completion());
  EXPECT_TRUE(answer.arrived());
  // arrived() stops at the first answer, so events run for another 20 ms to let a second, unwanted
  // one show up before the count.
  QTest::qWait(20);
  EXPECT_EQ(answer.results->size(), 1u) << "exactly one answer";
  return answer.results->empty() ? SharingService::Result{} : answer.result();
}

// A picture folder of the test's own, missing until the first save makes it.
struct Pictures {
  QTemporaryDir dir;
  QString root = dir.filePath(QStringLiteral("Pictures"));
  ScopedEnvironment env{"XDG_PICTURES_DIR", root.toLocal8Bit()};
  QString folder() const { return root + QStringLiteral("/Tavimo"); }
  // Lists hidden names too, so a temporary file left behind counts as an entry and breaks the size
  // checks.
  QStringList saved() const { return entriesOf(folder()); }
};

TEST(SharingServicesTest, SaveToPicturesWritesThePictureAsShownWithItsTitleAndText) {
  testing::qtApp();
  Pictures pictures;
  // A date and time down to the second, with an optional counter: Tavimo_2031-02-03_04-05-06.png
  // and Tavimo_2031-02-03_04-05-06-2.png both match.
  const QRegularExpression name(QStringLiteral("^Tavimo_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(-\\d+)?\\.png$"));
  // The back camera's picture is turned; the front camera's is mirrored too.
  for (int32_t orientation : {kImageOrientationRight, kImageOrientationLeftMirrored}) {
    SCOPED_TRACE(orientation);
    const ImageItem item = itemFor(testing::noisyPicture(orientation));
    // Both rounds save into the same folder, so the new file is found by taking the earlier names
    // away from the later listing.
    const QStringList before = pictures.saved();
    SaveToPicturesService service;
    EXPECT_EQ(shareNow(service, item).outcome, Outcome::Finished);
    QStringList added = pictures.saved();
    for (const QString& old : before) added.removeAll(old);
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(name.match(added[0]).hasMatch()) << added[0].toStdString();

    QImageReader reader(pictures.folder() + QLatin1Char('/') + added[0]);
    EXPECT_EQ(reader.format(), "png");
    // The pixels are stored as 480 x 360, and both orientations in this loop swap the sides, so
    // the file must be 360 wide and 480 high.
    EXPECT_EQ(reader.size(), QSize(360, 480)) << "the picture's own size";
    EXPECT_EQ(reader.text(QStringLiteral("Title")), kTitle);
    EXPECT_EQ(reader.text(QStringLiteral("Description")), kText);
    EXPECT_TRUE(showsExactly(reader.read(), *item.image()));
  }
}

// Every picture size and shape is saved and copied at the picture's own size, as shown: a
// Full portrait frame as 1080 x 1440, a landscape one unturned, mirrored for a front camera.
TEST(SharingServicesTest, PicturesOfEverySizeAndShapeAreSavedAndCopiedAsShown) {
  testing::qtApp();
  Pictures pictures;
  struct Case {
    uint32_t width, height;
    int32_t orientation;
  };
  const Case cases[] = {
      {960, 720, kImageOrientationRight},
      {1440, 1080, kImageOrientationLeftMirrored},
      {480, 360, kImageOrientationUp},
      {1440, 1080, kImageOrientationUpMirrored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " orientation " << c.orientation);
    const ImageItem item = itemFor(testing::noisyPicture(c.orientation, 3, c.width, c.height));
    const QStringList before = pictures.saved();
    SaveToPicturesService save;
    EXPECT_EQ(shareNow(save, item).outcome, Outcome::Finished);
    QStringList added = pictures.saved();
    for (const QString& old : before) added.removeAll(old);
    ASSERT_EQ(added.size(), 1);
    const QImage saved(pictures.folder() + QLatin1Char('/') + added[0]);
    // These two orientations swap the sides: 960 x 720 must be saved as 720 x 960, while the 480 x
    // 360 case keeps its size.
    const bool turned = c.orientation == kImageOrientationRight || c.orientation == kImageOrientationLeftMirrored;
    EXPECT_EQ(saved.size(), turned ? QSize(int(c.height), int(c.width)) : QSize(int(c.width), int(c.height)));
    EXPECT_TRUE(showsExactly(saved, *item.image()));

    CopyImageService copy;
    EXPECT_EQ(shareNow(copy, item).outcome, Outcome::Finished);
    // The shown size differs in each of the four cases, so a picture still on the clipboard from
    // the round before fails here.
    EXPECT_TRUE(showsExactly(QGuiApplication::clipboard()->image(), *item.image()));
  }
}

// Calls save() directly, with no event loop wait between, so both saves will normally fall in the
// same second and want the same time-based name. The different seeds give different pixels, so the
// comparisons also catch a second save that overwrote the first.
TEST(SharingServicesTest, TwoSavesInOneSecondGiveTwoFiles) {
  testing::qtApp();
  Pictures pictures;
  const ImageItem first = itemFor(testing::noisyPicture(kImageOrientationRight, 1));
  const ImageItem second = itemFor(testing::noisyPicture(kImageOrientationRight, 2));
  const PictureFile::Result a = SaveToPicturesService::save(first);
  const PictureFile::Result b = SaveToPicturesService::save(second);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.path, b.path);
  EXPECT_EQ(pictures.saved().size(), 2);
  EXPECT_TRUE(showsExactly(QImage(a.path), *first.image()));
  EXPECT_TRUE(showsExactly(QImage(b.path), *second.image()));
}

TEST(SharingServicesTest, PicturesGoToTheXdgPicturesFolder) {
  testing::qtApp();
  QTemporaryDir home;
  // HOME and XDG_CONFIG_HOME both lead into an empty temporary folder, so the settings of the
  // account running the test cannot decide the answer.
  ScopedEnvironment homeEnv("HOME", home.path().toLocal8Bit());
  ScopedEnvironment config("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
  {
    ScopedEnvironment unset("XDG_PICTURES_DIR", QByteArray());
    EXPECT_EQ(SaveToPicturesService::folder(), home.path() + QStringLiteral("/Pictures/Tavimo"));
  }
  {
    // The trailing slash must not be doubled in the result, and the space must come through
    // unchanged. Only the path is computed here, so the folder need not exist.
    ScopedEnvironment pictures("XDG_PICTURES_DIR", "/srv/shared pictures/");
    EXPECT_EQ(SaveToPicturesService::folder(), QStringLiteral("/srv/shared pictures/Tavimo"));
  }
}

TEST(SharingServicesTest, ASaveThatCannotBeMadeFailsWithNothingWritten) {
  testing::qtApp();
  struct Case {
    const char* name;
    bool fillTheDisk;
    // Relative to the test's folder: the pictures folder, and a file set in the way.
    const char* pictures;
    const char* blocker;
  };
  std::vector<Case> cases = {
      {"the pictures folder cannot be made", false, "file/Pictures", "file"},
      {"Tavimo is a file", false, "Pictures", "Pictures/Tavimo"},
      {"the disk fills up", true, "Pictures", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString root = dir.filePath(QString::fromLatin1(c.pictures));
    ScopedEnvironment env("XDG_PICTURES_DIR", root.toLocal8Bit());
    if (c.blocker) {
      // Makes the blocker's parent first: for "Pictures/Tavimo" that is the Pictures folder, for
      // "file" it is the temporary folder itself, which already exists.
      QDir().mkpath(QFileInfo(dir.filePath(QString::fromLatin1(c.blocker))).path());
      QFile blocker(dir.filePath(QString::fromLatin1(c.blocker)));
      ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // A picture already saved stays as it is, and nothing is added anywhere.
    const QString folder = root + QStringLiteral("/Tavimo");
    // This save runs before the limit is set. It creates the folder and leaves one good picture in
    // it, so the later comparison also shows that a failed save does not harm older files.
    if (c.fillTheDisk) {
      ASSERT_TRUE(SaveToPicturesService::save(itemFor(testing::noisyPicture(kImageOrientationRight, 7))).ok());
    }
    // Takes names and file contents, hidden files included, so a changed picture or a forgotten
    // temporary makes the trees differ.
    const auto before = testing::treeOf(dir.path());

    SharingService::Result result;
    {
      // The limit holds for the whole process, so the block ends it before the checks. It is
      // optional because the other two cases fail without it.
      std::optional<testing::FileSizeLimit> limit;
      // The noise is 480 * 360 * 4 = 691200 bytes raw and hardly compresses, so its PNG runs past
      // 16384 bytes and the write fails partway through.
      if (c.fillTheDisk) limit.emplace(16 * 1024);
      SaveToPicturesService service;
      result = shareNow(service, itemFor(testing::noisyPicture(kImageOrientationRight)));
    }
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.failureTitle, "Could Not Save the Picture");
    EXPECT_TRUE(result.failureText.contains(folder)) << result.failureText.toStdString() << " names the folder";
    EXPECT_EQ(testing::treeOf(dir.path()), before);
  }
}

// What stands where a folder must be is named, not reported as a system error.
TEST(SharingServicesTest, WhatStandsWhereTheFolderMustBeIsNamed) {
  testing::qtApp();
  struct Case {
    const char* name;
    // Receives the path of the pictures folder, which does not exist yet; each case builds its own
    // obstacle there.
    std::function<void(const std::filesystem::path& pictures)> make;
    const char* says;  // with %1 for the pictures folder
  };
  namespace fs = std::filesystem;
  const Case cases[] = {
      {"Tavimo is a dangling symbolic link",
       [](const fs::path& p) {
         fs::create_directories(p);
         // The target is never created, so the link exists while anything that follows it finds
         // nothing.
         fs::create_symlink(p / "gone", p / "Tavimo");
       },
       "it is a dangling symbolic link"},
      {"Tavimo is a regular file",
       [](const fs::path& p) {
         fs::create_directories(p);
         // The stream is a temporary that closes at the end of the statement, so the byte is on
         // disk before the tree is recorded.
         std::ofstream(p / "Tavimo") << "x";
       },
       "it is a regular file, not a folder"},
      {"Tavimo is a link to a file",
       [](const fs::path& p) {
         fs::create_directories(p);
         std::ofstream(p / "file") << "x";
         // A relative target is resolved from the folder holding the link, so this one leads to
         // the file written just above.
         fs::create_symlink("file", p / "Tavimo");
       },
       "it is a symbolic link to something that is not a folder"},
      {"the pictures folder is a regular file", [](const fs::path& p) { std::ofstream(p) << "x"; },
       "\u201c%1\u201d is a regular file, not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Pictures"));
    c.make(fs::path(QFile::encodeName(root).toStdString()));
    ScopedEnvironment env("XDG_PICTURES_DIR", QFile::encodeName(root));
    const auto before = testing::treeOf(dir.path());
    SaveToPicturesService service;
    const SharingService::Result result = shareNow(service, itemFor(testing::noisyPicture(kImageOrientationRight)));
    EXPECT_EQ(result.outcome, Outcome::Failed);
    // Decoded as UTF-8 because of the curly quotes in the last case. Only that text has a %1 to
    // fill with the folder's path; arg() returns the others unchanged.
    EXPECT_TRUE(result.failureText.contains(QString::fromUtf8(c.says).arg(root))) << result.failureText.toStdString();
    EXPECT_EQ(testing::treeOf(dir.path()), before);
  }
}

// The pictures folder's name is bytes, which need not be UTF-8: the picture goes into that
// very folder, not one whose name was decoded and encoded again.
TEST(SharingServicesTest, APicturesFolderWhoseNameIsNotUtf8IsUsedAsItIs) {
  testing::qtApp();
  namespace fs = std::filesystem;
  QTemporaryDir dir;
  // The bytes 0xff and 0xfe never occur in valid UTF-8, so the name would not survive a trip
  // through QString. It therefore stays a QByteArray up to the environment variable.
  const QByteArray root = QFile::encodeName(dir.path()) + "/\xff\xfe";
  ScopedEnvironment env("XDG_PICTURES_DIR", root);
  const PictureFile::Result saved = SaveToPicturesService::save(itemFor(testing::noisyPicture(kImageOrientationRight)));
  ASSERT_TRUE(saved.ok()) << saved.reason().toStdString();
  const fs::path folder = fs::path(root.toStdString()) / "Tavimo";
  // Compares the native path in file, which keeps the raw bytes, and not the QString in path.
  EXPECT_EQ(saved.file.parent_path(), folder);
  EXPECT_TRUE(fs::is_regular_file(saved.file));
  // The temporary folder must hold one entry. A name decoded and encoded again would have made a
  // second folder beside the intended one, or in place of it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path().toStdString()), fs::directory_iterator()), 1)
      << "no other folder is made";
}

// A save killed before its rename leaves a hidden temporary in the folder; the next save
// there removes it.
TEST(SharingServicesTest, LeftoversOfAKilledSaveGoAtTheNextSave) {
  testing::qtApp();
  Pictures pictures;
  QDir().mkpath(pictures.folder());
  // The middle parts differ in length, eight characters and six, so the cleanup cannot count on
  // one fixed length.
  for (const char* name : {".tavimo-0a1b2c3d.part", ".tavimo-Xy12Zw.part"}) {
    QFile leftover(pictures.folder() + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("half a picture");
  }
  ASSERT_TRUE(SaveToPicturesService::save(itemFor(testing::noisyPicture(kImageOrientationRight))).ok());
  // The listing includes hidden names, so a size of one proves that both leftovers are gone and
  // only the new picture remains.
  ASSERT_EQ(pictures.saved().size(), 1);
  EXPECT_TRUE(pictures.saved()[0].endsWith(QStringLiteral(".png"))) << pictures.saved()[0].toStdString();
}

TEST(SharingServicesTest, ASaveIntoAReadOnlyFolderFails) {
  // Permission bits do not stop root, so this case means something only for other users.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  testing::qtApp();
  Pictures pictures;
  ASSERT_TRUE(QDir().mkpath(pictures.folder()));
  // Read and execute without write: the folder can still be listed and entered, but no file can be
  // created in it.
  QFile::setPermissions(pictures.folder(), QFile::ReadOwner | QFile::ExeOwner);
  SaveToPicturesService service;
  const SharingService::Result result = shareNow(service, itemFor(testing::noisyPicture(kImageOrientationRight)));
  // Write permission comes back before the checks, so the temporary folder can be removed even if
  // a file did get inside.
  QFile::setPermissions(pictures.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_TRUE(result.failureText.contains(QStringLiteral("not writable")));
  EXPECT_TRUE(pictures.saved().isEmpty());
}

TEST(SharingServicesTest, CopyImagePutsThePictureOnTheClipboard) {
  testing::qtApp();
  const ImageItem item = itemFor(testing::noisyPicture(kImageOrientationLeftMirrored));
  CopyImageService service;
  EXPECT_EQ(shareNow(service, item).outcome, Outcome::Finished);
  // The clipboard owns this object, so the pointer is good only until the clipboard's content
  // changes.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(showsExactly(QGuiApplication::clipboard()->image(), *item.image()));
  ASSERT_TRUE(data->hasFormat(QStringLiteral("image/png")));
  // Programs may ask for the PNG bytes instead of a ready image, so these are decoded and compared
  // separately.
  EXPECT_TRUE(showsExactly(QImage::fromData(data->data(QStringLiteral("image/png")), "PNG"), *item.image()));
}

TEST(SharingServicesTest, EmailHandsTheSavedPictureToTheMailProgram) {
  testing::qtApp();
  struct Case {
    const char* name;
    const char* then;  // what the stand-in xdg-email does
    Outcome outcome;
  };
  const Case cases[] = {
      {"the mail program takes the message", "exit 0", Outcome::Finished},
      {"the mail program runs in the foreground", "exec /bin/sleep 30", Outcome::Finished},
      {"no mail program is set up", "exit 3", Outcome::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pictures pictures;
    FakePrograms programs;
    programs.add(QStringLiteral("xdg-email"), QString::fromLatin1(c.then));
    EmailService service;
    ASSERT_TRUE(service.isAvailable());
    const ImageItem item = itemFor(testing::noisyPicture(kImageOrientationRight));
    const SharingService::Result result = shareNow(service, item);
    EXPECT_EQ(result.outcome, c.outcome);

    // Holds for the failing case too: the picture stays in the folder, and the failure text tells
    // the user where.
    ASSERT_EQ(pictures.saved().size(), 1) << "the attachment is saved with the other pictures";
    const QString attachment = pictures.folder() + QLatin1Char('/') + pictures.saved()[0];
    EXPECT_TRUE(showsExactly(QImage(attachment), *item.image()));
    EXPECT_EQ(programs.arguments(QStringLiteral("xdg-email")),
              (QStringList{"--utf8", "--subject", kTitle, "--body", kText, "--attach", attachment}));
    if (c.outcome == Outcome::Failed) {
      EXPECT_EQ(result.failureTitle, "Could Not Start the Mail Program");
      EXPECT_TRUE(result.failureText.contains(QStringLiteral("xdg-email says no mail program was found")))
          << result.failureText.toStdString();
      EXPECT_TRUE(result.failureText.contains(attachment)) << "where the picture is";
    }
    if (const qint64 pid = programs.pid(QStringLiteral("xdg-email")); std::string(c.then).rfind("exec", 0) == 0) {
      ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
  }
}

TEST(SharingServicesTest, WithoutXdgEmailThereIsNoEmail) {
  testing::qtApp();
  Pictures pictures;
  FakePrograms programs;  // PATH without xdg-email
  EmailService service;
  EXPECT_FALSE(service.isAvailable());
  // Shares although the service says it is unavailable: that must give a failure naming the
  // program, and no picture may be saved for a mail that cannot be sent.
  const SharingService::Result result = shareNow(service, itemFor(testing::noisyPicture(kImageOrientationRight)));
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_TRUE(result.failureText.contains(QStringLiteral("xdg-email")));
  EXPECT_TRUE(pictures.saved().isEmpty());
}

TEST(SharingServicesTest, OpenInImageViewerOpensASavedCopy) {
  testing::qtApp();
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "a viewer opens it" : "no viewer");
    Pictures pictures;
    FakePrograms programs;
    programs.add(QStringLiteral("xdg-open"), opens ? QStringLiteral("exit 0") : QStringLiteral("exit 3"));
    OpenInViewerService service;
    ASSERT_TRUE(service.isAvailable());
    const ImageItem item = itemFor(testing::noisyPicture(kImageOrientationLeftMirrored));
    const SharingService::Result result = shareNow(service, item);
    EXPECT_EQ(result.outcome, opens ? Outcome::Finished : Outcome::Failed);
    ASSERT_EQ(pictures.saved().size(), 1);
    const QString copy = pictures.folder() + QLatin1Char('/') + pictures.saved()[0];
    EXPECT_EQ(programs.arguments(QStringLiteral("xdg-open")), QStringList{copy});
    EXPECT_TRUE(showsExactly(QImage(copy), *item.image()));
    if (!opens) {
      EXPECT_TRUE(result.failureText.contains(QStringLiteral("xdg-open says no image viewer was found")));
    }
  }
}

TEST(SharingServicesTest, SaveAsWritesTheKindTheNameSays) {
  testing::qtApp();
  struct Case {
    const char* typed;  // empty: the dialog is closed
    const char* written;
    const char* format;
  };
  // A JPEG or PNG ending is kept as typed, capitals included. With no ending, or one that is not
  // among these kinds, .png is added, so "shot.webp" becomes "shot.webp.png" and the name still
  // tells the content.
  const Case cases[] = {
      {"shot.jpg", "shot.jpg", "jpeg"}, {"shot.JPEG", "shot.JPEG", "jpeg"},    {"shot.png", "shot.png", "png"},
      {"shot", "shot.png", "png"},      {"shot.webp", "shot.webp.png", "png"}, {"", nullptr, nullptr},
  };
  QWidget window;
  window.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Pictures pictures;
    QTemporaryDir target;
    const ImageItem item = itemFor(testing::noisyPicture(kImageOrientationRight));
    SaveAsService service;
    Answer answer;
    // shareNow would not do here: it waits for the answer, which comes only after the test itself
    // has operated the dialog.
    service.share(item, &window, answer.completion());
    QFileDialog* dialog = service.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    if (*c.typed == '\0') {
      dialog->reject();
    } else {
      dialog->selectFile(target.filePath(QString::fromLatin1(c.typed)));
      // QFileDialog declares accept() protected while QDialog has it public, so the call goes
      // through the base class. It is virtual, so the file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();  // what the dialog's Save button does
    }
    ASSERT_TRUE(answer.arrived());
    QTest::qWait(20);
    EXPECT_EQ(answer.results->size(), 1u);
    // Closing the dialog is an answer too: one Cancelled result, and no file in the target folder.
    if (!c.written) {
      EXPECT_EQ(answer.result().outcome, Outcome::Cancelled);
      EXPECT_TRUE(entriesOf(target.path()).isEmpty());
      continue;
    }
    EXPECT_EQ(answer.result().outcome, Outcome::Finished);
    EXPECT_EQ(entriesOf(target.path()), QStringList{QString::fromLatin1(c.written)});
    // Where it went, for the note that says so.
    EXPECT_EQ(answer.result().savedPath, target.filePath(QString::fromLatin1(c.written)));
    QImageReader reader(target.filePath(QString::fromLatin1(c.written)));
    EXPECT_EQ(reader.format(), c.format);
    EXPECT_EQ(reader.size(), QSize(360, 480));
    // JPEG loses detail, so an exact pixel comparison makes sense only for PNG; for JPEG the
    // format and size checks must do.
    if (std::string(c.format) == "png") {
      EXPECT_TRUE(showsExactly(reader.read(), *item.image()));
    }
    EXPECT_TRUE(pictures.saved().isEmpty()) << "nothing else is saved";
  }
}

}  // namespace
}  // namespace tavimo
