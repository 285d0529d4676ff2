/*
 * Times two costs of the gallery over a folder of generated pictures: listing the files, and
 * opening the screen until the cells in view have their thumbnails. Both benchmarks read the same
 * folder, which is built on the first call to folder(). main makes that call after the
 * QApplication exists and before the benchmarks run, so the building is never part of a measured
 * time.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include "app/gallery/GalleryModel.h"
#include "app/gallery/GalleryViewController.h"
#include "platform/qt/ThumbnailCache.h"
#include "platform/qt/ThumbnailLoader.h"

namespace {

constexpr int kPictures = 1000;

// A thousand saved pictures, each with its thumbnail in the cache, made once.
struct Folder {
  QTemporaryDir home;
  QString pictures;
  Folder() {
    // Set before the ThumbnailCache below is constructed, so a cache placed by the XDG variable
    // lands in the temporary home.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    pictures = home.filePath(QStringLiteral("Pictures/Tavimo"));
    QDir().mkpath(pictures);
    QImage picture(360, 480, QImage::Format_RGB32);
    const tavimo::ThumbnailCache cache;
    for (int i = 0; i < kPictures; ++i) {
      picture.fill(QColor::fromHsv(i % 360, 200, 220));
      // Padding to four digits, 7 giving Tavimo_0007.png, makes name order equal number order.
      const QString path = QDir(pictures).filePath(QStringLiteral("Tavimo_%1.png").arg(i, 4, 10, QLatin1Char('0')));
      picture.save(path);
      tavimo::ThumbnailLoader::make(cache, path, false);
    }
  }
};

Folder& folder() {
  static Folder* made = new Folder;
  return *made;
}

void BM_GalleryListing(benchmark::State& state) {
  const QStringList folders{folder().pictures};
  for (auto _ : state) benchmark::DoNotOptimize(tavimo::GalleryModel::list(folders));
  // Counts pictures, not listings, so the reported rate is pictures per second.
  state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_GalleryListing)->Unit(benchmark::kMillisecond);

// From the press to a shown screen with every visible cell's thumbnail in place.
void BM_GalleryOpen(benchmark::State& state) {
  const QStringList folders{folder().pictures};
  for (auto _ : state) {
    tavimo::GalleryViewController gallery(folders);
    gallery.resize(480, 700);
    gallery.loadViewIfNeeded();
    gallery.show();
    gallery.viewWillAppear();
    QListView* grid = gallery.grid();
    QCoreApplication::processEvents();
    const auto allShown = [&] {
      for (int row = 0; row < gallery.model()->rowCount(); ++row) {
        const QModelIndex index = gallery.model()->index(row);
        // Rows outside the viewport are skipped, so the wait covers only what a user would see.
        if (!grid->viewport()->rect().intersects(grid->visualRect(index))) continue;
        const QPixmap shown = index.data(Qt::DecorationRole).value<QPixmap>();
        if (shown.height() != tavimo::GalleryModel::kThumbnailEdge) return false;  // still the placeholder
      }
      return true;
    };
    // qWaitFor keeps running the event loop between checks, for up to 10000 ms.
    if (!QTest::qWaitFor(allShown, 10000)) state.SkipWithError("thumbnails did not arrive");
  }
}
// Wall time is reported because CPU time would leave out the waiting.
BENCHMARK(BM_GalleryOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform name while the application object is constructed, so this must come
  // first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  folder();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
