// manager-test-card: paints the colour test card and writes it as the raw card job that
// the Maintenance page sends through the spooler, coded into ribbon panels the way the
// card driver codes them (colour bars, ramps and a colour wheel in Y, M and C, the
// black text and frames on the K panel, the whole side varnished).
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/cardjob/job-stream.h"

namespace {

constexpr int kWidth = 1004;
constexpr int kHeight = 640;

void paint_card(QPainter& p) {
  p.fillRect(0, 0, kWidth, kHeight, Qt::white);

  QFont title(QStringLiteral("DejaVu Sans"));
  title.setBold(true);
  title.setPixelSize(54);
  p.setFont(title);
  p.setPen(Qt::black);
  p.drawText(QRect(40, 24, 924, 70), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("COLOUR TEST CARD"));
  QFont small(QStringLiteral("DejaVu Sans"));
  small.setPixelSize(22);
  p.setFont(small);
  p.drawText(QRect(40, 92, 924, 30), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Orvena card printers - YMCKO ribbon, 300 dpi"));

  // Eight bars: the three inks alone, their pairs, all three, and white.
  const QColor bars[] = {QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 255, 255), QColor(255, 0, 0),
                         QColor(0, 255, 0),   QColor(0, 0, 255),   QColor(40, 40, 40),  Qt::white};
  const int bar_width = 108;
  for (int i = 0; i < 8; ++i) p.fillRect(40 + i * bar_width + 2, 140, bar_width - 4, 150, bars[i]);

  // A hue ramp and a grey ramp across the card.
  QLinearGradient hue(40, 0, 904, 0);
  for (int i = 0; i <= 6; ++i) hue.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
  p.fillRect(40, 310, 864, 60, hue);
  QLinearGradient grey(40, 0, 904, 0);
  grey.setColorAt(0, QColor(250, 250, 250));
  grey.setColorAt(1, QColor(30, 30, 30));
  p.fillRect(40, 380, 864, 60, grey);

  // A colour wheel in the lower right corner, the name of each ink beside the bars.
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(850, 540);
  for (int angle = 0; angle < 360; angle += 15) {
    QPainterPath slice;
    slice.moveTo(centre);
    slice.arcTo(QRectF(centre.x() - 80, centre.y() - 80, 160, 160), angle, 15);
    slice.closeSubpath();
    p.fillPath(slice, QColor::fromHsv(angle, 255, 255));
  }
  p.setPen(QPen(Qt::black, 4));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, 80, 80);
  p.setRenderHint(QPainter::Antialiasing, false);

  p.setFont(small);
  const char* const names[] = {"Y", "M", "C", "R", "G", "B", "CMY", "none"};
  for (int i = 0; i < 8; ++i) {
    p.drawText(QRect(40 + i * bar_width, 290, bar_width, 20), Qt::AlignCenter, QLatin1String(names[i]));
  }
  p.drawText(QRect(40, 460, 700, 30), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Black text and frames print with the K panel,"));
  p.drawText(QRect(40, 490, 700, 30), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("colours with Y, M and C; the overlay covers all."));

  // A black frame around the printable area, and fine lines to judge the head.
  p.setPen(QPen(Qt::black, 6));
  p.drawRect(10, 10, kWidth - 20, kHeight - 20);
  p.setPen(QPen(Qt::black, 1));
  for (int x = 40; x <= 640; x += 6) p.drawLine(x, 550, x, 610);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

BOOL write_to_file(void* context, const BYTE* bytes, DWORD size) {
  return std::fwrite(bytes, 1, size, static_cast<std::FILE*>(context)) == size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "Usage: manager-test-card FILE\n\nPaints the colour test card and writes its raw card job to FILE.\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  QImage image(kWidth, kHeight, QImage::Format_RGB888);
  QPainter painter(&image);
  paint_card(painter);
  painter.end();

  // The card raster: red, green, blue, rows bottom-up.
  orvena::cardjob::CardRaster raster;
  raster.width = kWidth;
  raster.height = kHeight;
  raster.bytes.resize(static_cast<std::size_t>(3 * kWidth * kHeight));
  for (int row = 0; row < kHeight; ++row) {
    std::copy_n(image.constScanLine(kHeight - 1 - row), 3 * kWidth, raster.bytes.data() + 3 * kWidth * row);
  }
  std::vector<orvena::cardjob::CardRaster> sides{std::move(raster)};
  orvena::cardjob::JobOptions options;
  options.black_from_pure = true;

  const std::string path = argv[1];
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  std::string error;
  const orvena::render::PanelWriter writer{&write_to_file, file.get()};
  if (!file || !orvena::cardjob::write_card_job(writer, options, sides, error) || std::fclose(file.release()) != 0) {
    std::fprintf(stderr, "manager-test-card: cannot write %s%s%s\n", path.c_str(), error.empty() ? "" : ": ",
                 error.c_str());
    std::remove(path.c_str());
    return 1;
  }
  return 0;
}
