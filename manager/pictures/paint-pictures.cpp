// manager-pictures: paints the tray manager's pictures at build time into a folder (PNG
// and JPEG files, and the numbered PNG frames the build turns into the two animations).
// Every picture is drawn here from simple shapes; sizes are those the windows expect.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using Paint = std::function<void(QPainter&, double size)>;

// A rounded badge filled with colour, with a short text in the middle.
Paint badge(QColor colour, QString text, QColor ink = Qt::white) {
  // The lambda captures colour, text and ink by value, so the Paint can still be used after badge
  // returns.
  return [=](QPainter& p, double s) {
    p.setPen(QPen(colour.darker(140), s / 32));
    p.setBrush(colour);
    // At size 64 the badge starts at 3.84, is 56.32 wide, and has corners of radius 11.52.
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.18, s * 0.18);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Texts longer than two characters get a smaller font: at 64, "YMC" gets 14 pixels and "X"
    // gets 26, since 26.88 is truncated.
    font.setPixelSize(static_cast<int>(s * (text.size() > 2 ? 0.22 : 0.42)));
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, text);
  };
}

// A round LED with a highlight.
Paint led(QColor colour) {
  return [=](QPainter& p, double s) {
    // The gradient's centre is up and to the left of the disc, which gives the LED its highlight.
    QRadialGradient glow(QPointF(s * 0.38, s * 0.36), s * 0.5);
    glow.setColorAt(0, colour.lighter(170));
    glow.setColorAt(1, colour.darker(130));
    p.setPen(QPen(QColor(60, 60, 60), s / 25));
    p.setBrush(glow);
    p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
  };
}

// A desktop card printer seen from the front, a card coming out.
void printer(QPainter& p, double s) {
  p.setPen(QPen(QColor(40, 40, 40), s / 50));
  p.setBrush(QColor(90, 96, 110));
  p.drawRoundedRect(QRectF(s * 0.1, s * 0.35, s * 0.8, s * 0.45), s * 0.06, s * 0.06);
  p.setBrush(QColor(130, 138, 150));
  p.drawRoundedRect(QRectF(s * 0.18, s * 0.22, s * 0.64, s * 0.2), s * 0.04, s * 0.04);
  p.setBrush(QColor(250, 250, 250));
  p.drawRoundedRect(QRectF(s * 0.3, s * 0.62, s * 0.4, s * 0.26), s * 0.03, s * 0.03);
  p.setBrush(QColor(80, 200, 120));
  p.drawEllipse(QPointF(s * 0.78, s * 0.45), s * 0.035, s * 0.035);
}

void heart(QPainter& p, double s) {
  QPainterPath path;
  path.moveTo(s * 0.5, s * 0.88);
  path.cubicTo(s * 0.05, s * 0.55, s * 0.08, s * 0.12, s * 0.5, s * 0.3);
  path.cubicTo(s * 0.92, s * 0.12, s * 0.95, s * 0.55, s * 0.5, s * 0.88);
  p.setPen(QPen(QColor(120, 0, 30), s / 24));
  p.setBrush(QColor(220, 30, 70));
  p.drawPath(path);
}

// A plastic card with a stripe and a chip, in a colour.
Paint card(QColor colour, bool stuck) {
  return [=](QPainter& p, double s) {
    // The height follows the 1004 : 640 card proportion, so a width of 320 gives 204, the size of
    // the two card files, and the card fills them.
    const double w = s, h = s * 640 / 1004;
    p.fillRect(QRectF(0, 0, w, h), Qt::white);
    p.setPen(QPen(QColor(50, 50, 50), w / 100));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(w * 0.04, h * 0.06, w * 0.92, h * 0.88), w * 0.04, w * 0.04);
    p.setBrush(QColor(220, 190, 80));
    p.drawRoundedRect(QRectF(w * 0.12, h * 0.35, w * 0.14, h * 0.22), w * 0.01, w * 0.01);
    if (stuck) {
      p.setPen(QPen(QColor(200, 0, 0), w / 40));
      p.drawLine(QPointF(w * 0.55, h * 0.2), QPointF(w * 0.85, h * 0.8));
      p.drawLine(QPointF(w * 0.85, h * 0.2), QPointF(w * 0.55, h * 0.8));
    }
  };
}

void write(const QImage& image, const QString& path) {
  if (!image.save(path)) {
    std::fprintf(stderr, "manager-pictures: cannot write %s\n", qPrintable(path));
    // Exiting with status 1 makes the build step fail instead of leaving a picture out.
    std::exit(1);
  }
}

void paint(const QString& folder, const QString& name, int width, int height, const Paint& how) {
  // JPEG has no alpha, so a JPEG file gets an opaque RGB32 image on white. PNG files get a
  // transparent premultiplied image.
  const bool jpeg = name.endsWith(QLatin1String(".jpg"));
  QImage image(width, height, jpeg ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  image.fill(jpeg ? Qt::white : Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Only the width is passed as the size, so each drawer scales by the width. The card works out
  // its own height from it.
  how(p, width);
  p.end();
  write(image, folder + '/' + name);
}

// A page button picture, 215 × 215: highlighted in colour, normal in grey.
void page_button(const QString& folder, const QString& stem, const QString& glyph, QColor colour) {
  paint(folder, stem + "_hi.png", 215, 215, badge(colour, glyph));
  paint(folder, stem + "_lo.png", 215, 215, badge(QColor(150, 150, 150), glyph, QColor(235, 235, 235)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: manager-pictures FOLDER\n\nPaints the tray manager's pictures into FOLDER.\n");
    return 2;
  }
  // The offscreen platform lets the pictures, text included, be painted with no display during the
  // build.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // mkpath also creates any missing parent folders and succeeds if the folder already exists.
  QDir().mkpath(folder);

  // Each call writes a pair, stem_hi.png in colour and stem_lo.png in grey.
  page_button(folder, "status", "i", QColor(40, 140, 60));
  page_button(folder, "pref", "P", QColor(40, 100, 180));
  page_button(folder, "maint", "M", QColor(200, 120, 30));
  page_button(folder, "enc", "E", QColor(130, 60, 170));
  page_button(folder, "set", "S", QColor(60, 60, 60));

  paint(folder, "led_gray.png", 50, 50, led(QColor(150, 150, 150)));
  paint(folder, "led_green.png", 50, 50, led(QColor(40, 190, 60)));
  paint(folder, "led_red.png", 50, 50, led(QColor(220, 30, 30)));
  paint(folder, "led_yellow.png", 50, 50, led(QColor(240, 200, 30)));

  paint(folder, "heart.png", 64, 64, heart);
  paint(folder, "printer.png", 100, 100, printer);
  paint(folder, "abort.png", 64, 64, badge(QColor(200, 40, 40), "X"));
  paint(folder, "retry.png", 64, 64, badge(QColor(40, 120, 200), "R"));
  paint(folder, "continue.png", 64, 64, badge(QColor(40, 160, 70), ">"));
  paint(folder, "close_button.png", 16, 16, badge(QColor(120, 120, 120), "x"));
  paint(folder, "cleanstd.png", 64, 64, badge(QColor(60, 150, 200), "C"));
  paint(folder, "cleanadv.png", 64, 64, badge(QColor(20, 90, 160), "C+"));
  paint(folder, "color.png", 64, 64, badge(QColor(200, 60, 160), "YMC"));
  paint(folder, "contact.png", 64, 64, badge(QColor(200, 170, 60), "IC"));
  paint(folder, "contactless.png", 64, 64, badge(QColor(90, 170, 200), "RF"));
  paint(folder, "encoding.png", 64, 64, badge(QColor(80, 80, 80), "MAG"));
  paint(folder, "red.png", 64, 64, badge(QColor(220, 30, 30), "!"));
  paint(folder, "yellow.png", 64, 64, badge(QColor(240, 200, 30), "!", QColor(60, 60, 60)));
  paint(folder, "sleep.png", 64, 64, badge(QColor(70, 70, 140), "Zz"));
  paint(folder, "standby.png", 64, 64, badge(QColor(110, 110, 110), "SB"));
  // A faint watermark under the pop-up's texts: two cards fanned out, white at low alpha,
  // transparent around them so that the fill colour shows through.
  paint(folder, "osd_background.png", 227, 150, [](QPainter& p, double) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 70), 3));
    p.setBrush(QColor(255, 255, 255, 28));
    for (const double angle : {-12.0, 6.0}) {
      p.save();
      // Both cards turn around the same centre, (140, 85), one by -12 and one by 6 degrees.
      p.translate(140, 85);
      p.rotate(angle);
      p.drawRoundedRect(QRectF(-70, -44, 140, 88), 9, 9);
      p.fillRect(QRectF(-70, -26, 140, 14), QColor(255, 255, 255, 40));
      p.restore();
    }
  });
  paint(folder, "osd_shadow_corner.png", 16, 16, [](QPainter& p, double s) {
    // The shade is darkest at the top-left point and fades out over the square. The pop-up rotates
    // it for the other corners.
    QRadialGradient shade(QPointF(0, 0), s);
    shade.setColorAt(0, QColor(0, 0, 0, 110));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(0, 0, s, s), shade);
  });
  paint(folder, "osd_shadow_edge.png", 16, 16, [](QPainter& p, double s) {
    // The shade fades from top to bottom. The pop-up's rotated copies of it serve the other three
    // sides.
    QLinearGradient shade(0, 0, 0, s);
    shade.setColorAt(0, QColor(0, 0, 0, 110));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(0, 0, s, s), shade);
  });
  paint(folder, "sticky card.jpg", 320, 204, card(QColor(120, 170, 220), true));
  paint(folder, "t card.jpg", 320, 204, card(QColor(120, 200, 150), false));

  // Animation frames: a blinking red LED, and a spinner of twelve spokes.
  paint(folder, "blinking-0.png", 50, 50, led(QColor(230, 30, 30)));
  // The dim second frame alternates with the bright first one to make the blink.
  paint(folder, "blinking-1.png", 50, 50, led(QColor(90, 40, 40)));
  for (int frame = 0; frame < 12; ++frame) {
    // The frame numbers are padded to two digits, spiffy-00 to spiffy-11, so the frames sort in
    // order.
    paint(folder, QString("spiffy-%1.png").arg(frame, 2, 10, QChar('0')), 98, 98, [frame](QPainter& p, double s) {
      p.translate(s / 2, s / 2);
      for (int spoke = 0; spoke < 12; ++spoke) {
        // The spoke matching the frame has age 0. For frame 3, spoke 2 has age 11 and is the
        // faintest.
        const int age = (spoke - frame + 12) % 12;
        // The alpha goes from 255 at age 0 down to 57 at age 11.
        p.setPen(QPen(QColor(40, 100, 180, 255 - age * 18), s / 14, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -s * 0.2), QPointF(0, -s * 0.4));
        // Twelve turns of 30 degrees make a full circle, so the spokes are spread evenly.
        p.rotate(30);
      }
    });
  }
  return 0;
}
