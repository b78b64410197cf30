// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureLists.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <array>
#include <functional>

// Every picture is drawn on a 64 x 64 canvas, scaled to each size it is shown at.
namespace {

using Painter = std::function<void(QPainter&)>;

// Holds two tables of drawing functions and hands out their pictures as icons. A request passes
// from ImgIcons or ImageList1 through pick(), which makes the icon on first use and caches it. The
// icon's PictureEngine runs the table entry only when a size is wanted, then keeps that pixmap.
// The shared helpers draw in canvas units and leave their own pen, brush and font set on the
// painter, so each step sets what it needs before drawing.
const QColor Ink(0x2e, 0x34, 0x40);
const QColor Green(0x2e, 0x9e, 0x4f);
const QColor Red(0xd0, 0x3b, 0x32);
const QColor Blue(0x2f, 0x6f, 0xcf);
const QColor Amber(0xe8, 0xa3, 0x17);
const QColor Grey(0x8a, 0x90, 0x99);
const QColor Paper(0xfa, 0xfa, 0xf7);

// The width is in canvas units and shrinks with the picture: 4 units come out 2 pixels wide at 32
// pixels.
QPen pen(const QColor& c, double w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A telephone receiver: a thick curved grip with an ear cup and a mouth cup at its ends.
void handset(QPainter& p, const QColor& c, double angle)
{
    // The shape is laid out around the origin, so the rotation turns it about its own middle; the
    // restore at the end keeps that transform from what is drawn next.
    p.save();
    p.translate(32, 34);
    p.rotate(angle);
    QPainterPath grip;
    grip.moveTo(-25, 2);
    grip.cubicTo(-22, -22, 22, -22, 25, 2);
    grip.lineTo(13, 2);
    grip.cubicTo(10, -8, -10, -8, -13, 2);
    grip.closeSubpath();
    QPainterPath cups;
    cups.addRoundedRect(QRectF(-29, -2, 20, 14), 5, 5);
    cups.addRoundedRect(QRectF(9, -2, 20, 14), 5, 5);
    p.setPen(pen(c.darker(140), 2));
    p.setBrush(c);
    // Uniting grip and cups gives one outline; drawn apart, the border lines would cross the
    // handle where the parts overlap.
    p.drawPath(grip.united(cups));
    p.restore();
}

void microphone(QPainter& p, const QColor& c)
{
    p.setPen(pen(c.darker(130), 2));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(24, 6, 16, 30), 8, 8);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(Ink, 4));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. From
    // 200 over 140 degrees is the lower part of the circle, a cradle whose lowest point (32, 46)
    // is where the stem starts.
    p.drawArc(QRectF(16, 14, 32, 32), 200 * 16, 140 * 16);
    p.drawLine(QPointF(32, 46), QPointF(32, 54));
    p.drawLine(QPointF(22, 56), QPointF(42, 56));
}

// With waves at 0 only the body is drawn. The arcs have radii 10, 19 and 28 around (30, 32), so
// the third reaches x = 58; a fourth, at 37, would run past the 64-unit canvas.
void speaker(QPainter& p, const QColor& c, int waves)
{
    QPainterPath body;
    body.moveTo(8, 24);
    body.lineTo(18, 24);
    body.lineTo(32, 12);
    body.lineTo(32, 52);
    body.lineTo(18, 40);
    body.lineTo(8, 40);
    body.closeSubpath();
    p.setPen(pen(c.darker(140), 2));
    p.setBrush(c);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(c.darker(110), 4));
    for (int i = 0; i < waves; ++i) {
        const double r = 10 + 9 * i;
        // Starts at -45 degrees and spans 90, so the arc opens to the right, away from the body.
        p.drawArc(QRectF(30 - r, 32 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
}

// The tail hangs 10 units below r, so the caller must leave that room: a bubble ending at y = 50
// reaches down to 60.
void bubble(QPainter& p, const QRectF& r, const QColor& c, bool tailLeft)
{
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    QPainterPath tail;
    const double x = tailLeft ? r.left() + 10 : r.right() - 10;
    // The tail's base lies 2 units inside the bubble, so the two paths overlap and unite without a
    // line between them.
    tail.moveTo(x - 5, r.bottom() - 2);
    tail.lineTo(tailLeft ? r.left() + 4 : r.right() - 4, r.bottom() + 10);
    tail.lineTo(x + 5, r.bottom() - 2);
    tail.closeSubpath();
    p.setPen(pen(c.darker(130), 2));
    p.setBrush(c);
    p.drawPath(path.united(tail));
}

void questionMark(QPainter& p, const QRectF& r, const QColor& c)
{
    QFont f(QStringLiteral("Sans Serif"));
    f.setBold(true);
    // This size is in canvas units too, and the painter's scale does the rest: a box 54 high gives
    // int(43.2) = 43. The box must be at least 1.25 high, as Qt takes no pixel size below 1.
    f.setPixelSize(int(r.height() * 0.8));
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
}

// The tip is at (x, y) and the body extends 29 * s to the right and 46 * s down. Only the shape
// follows s; the outline stays 2.5 units wide.
void arrow(QPainter& p, double x, double y, double s)
{
    QPainterPath a;
    a.moveTo(x, y);
    a.lineTo(x, y + 40 * s);
    a.lineTo(x + 10 * s, y + 31 * s);
    a.lineTo(x + 17 * s, y + 46 * s);
    a.lineTo(x + 24 * s, y + 43 * s);
    a.lineTo(x + 17 * s, y + 29 * s);
    a.lineTo(x + 29 * s, y + 29 * s);
    a.closeSubpath();
    p.setPen(pen(Ink, 2.5));
    p.setBrush(Qt::white);
    p.drawPath(a);
}

void logo(QPainter& p)
{
    p.setPen(Qt::NoPen);
    // The gradient runs corner to corner in canvas coordinates, so it scales with the circle.
    QLinearGradient g(0, 0, 64, 64);
    g.setColorAt(0, Blue.lighter(120));
    g.setColorAt(1, Blue.darker(130));
    p.setBrush(g);
    p.drawEllipse(QRectF(3, 3, 58, 58));
    bubble(p, QRectF(11, 14, 26, 18), Paper, true);
    bubble(p, QRectF(27, 28, 26, 18), Amber, false);
}

// The position in the table is the picture's number less one and must follow the order of
// Pictures::ImgIcon. An entry too many does not compile, but one too few leaves an empty function
// at the end, which throws when it is called.
const std::array<Painter, Pictures::Count> imgIconPainters = {
    // 1 application
    [](QPainter& p) { logo(p); },
    // 2 microphone, idle
    [](QPainter& p) { microphone(p, Grey); },
    // 3 chat
    [](QPainter& p) {
        bubble(p, QRectF(6, 8, 40, 28), Paper.darker(104), true);
        bubble(p, QRectF(22, 26, 36, 24), Blue.lighter(140), false);
        p.setPen(pen(Ink, 3));
        p.drawLine(QPointF(14, 18), QPointF(36, 18));
        p.drawLine(QPointF(14, 25), QPointF(28, 25));
        p.drawLine(QPointF(30, 36), QPointF(50, 36));
    },
    // 4 microphone, live (talk)
    [](QPainter& p) { microphone(p, Red); },
    // 5 speaker, idle
    [](QPainter& p) { speaker(p, Grey, 0); },
    // 6 the peer is talking
    [](QPainter& p) { speaker(p, Green, 2); },
    // 7 playing
    [](QPainter& p) { speaker(p, Blue, 3); },
    // 8 pointer
    [](QPainter& p) { arrow(p, 20, 8, 1.0); },
    // 9 message (cassette of the answering machine)
    [](QPainter& p) {
        p.setPen(pen(Ink, 2.5));
        p.setBrush(Amber);
        p.drawRoundedRect(QRectF(5, 14, 54, 36), 5, 5);
        p.setBrush(Paper);
        p.drawRoundedRect(QRectF(12, 20, 40, 16), 3, 3);
        p.setBrush(Ink);
        p.drawEllipse(QRectF(16, 23, 10, 10));
        p.drawEllipse(QRectF(38, 23, 10, 10));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(18, 44), QPointF(46, 44));
    },
    // 10 connect
    [](QPainter& p) { handset(p, Green, -35); },
    // 11 hang up
    [](QPainter& p) { handset(p, Red, 0); },
    // 12 scribble (whiteboard)
    [](QPainter& p) {
        p.setPen(pen(Ink, 2.5));
        p.setBrush(Paper);
        p.drawRoundedRect(QRectF(4, 8, 50, 40), 3, 3);
        p.setPen(pen(Blue, 3.5));
        QPainterPath s;
        s.moveTo(10, 38);
        s.cubicTo(16, 16, 24, 44, 30, 24);
        s.cubicTo(34, 14, 40, 36, 44, 22);
        p.setBrush(Qt::NoBrush);
        p.drawPath(s);
        p.save();
        // The pencil is drawn upright with its point downwards, then turned 45 degrees clockwise
        // about (48, 40). Its point at (0, 9) thus lands near (41.6, 46.4), on the lower part of
        // the sheet.
        p.translate(48, 40);
        p.rotate(45);
        p.setPen(pen(Ink, 2));
        p.setBrush(Amber);
        p.drawRect(QRectF(-4, -22, 8, 24));
        p.setBrush(Ink);
        QPainterPath tip;
        tip.moveTo(-4, 2);
        tip.lineTo(4, 2);
        tip.lineTo(0, 9);
        tip.closeSubpath();
        p.drawPath(tip);
        p.restore();
    },
    // 13 about: the application picture
    [](QPainter& p) { logo(p); },
};

// Follows the order of Pictures::ImageList in the same way; moving an entry changes the picture of
// each window that asks for that number.
const std::array<Painter, Pictures::Count> imageListPainters = {
    // 1 play a sound
    [](QPainter& p) {
        speaker(p, Blue, 1);
        QPainterPath t;
        t.moveTo(44, 34);
        t.lineTo(60, 46);
        t.lineTo(44, 58);
        t.closeSubpath();
        p.setPen(pen(Green.darker(130), 2));
        p.setBrush(Green);
        p.drawPath(t);
    },
    // 2 server (answering calls)
    [](QPainter& p) {
        p.setPen(pen(Ink, 2.5));
        // Rows start at y = 6, 23 and 40 and are 13 high, which leaves gaps of 4; only the top one
        // is blue.
        for (int i = 0; i < 3; ++i) {
            p.setBrush(i == 0 ? Blue.lighter(150) : Paper.darker(110));
            p.drawRoundedRect(QRectF(12, 6 + 17 * i, 40, 13), 3, 3);
            p.setBrush(Green);
            p.drawEllipse(QRectF(42, 10 + 17 * i, 5, 5));
        }
    },
    // 3 system messages
    [](QPainter& p) {
        p.setPen(pen(Ink, 2.5));
        p.setBrush(Paper);
        p.drawRoundedRect(QRectF(8, 6, 48, 52), 4, 4);
        p.setPen(pen(Blue, 3.5));
        // Even lines end at x = 48 and odd ones at 38, which gives the ragged edge of written
        // text.
        for (int i = 0; i < 5; ++i)
            p.drawLine(QPointF(16, 16 + 9 * i), QPointF(i % 2 ? 38 : 48, 16 + 9 * i));
    },
    // 4 setup (gear)
    [](QPainter& p) {
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            p.save();
            QPainterPath tooth;
            // A tooth covers the radii 14 to 28 and the ring added below reaches 19, so they
            // overlap by about 5 units and join into one shape.
            tooth.addRoundedRect(QRectF(-5, -28, 10, 14), 2, 2);
            QTransform t;
            // Points go through the last added step first: the tooth is turned about the origin
            // and then moved to the centre of the canvas. With the two calls swapped, the teeth
            // would swing around the canvas corner.
            t.translate(32, 32);
            t.rotate(45 * i);
            gear = gear.united(t.map(tooth));
            p.restore();
        }
        QPainterPath ring;
        ring.addEllipse(QPointF(32, 32), 19, 19);
        gear = gear.united(ring);
        QPainterPath hole;
        hole.addEllipse(QPointF(32, 32), 7, 7);
        // The hole is cut last, after teeth and ring are joined, and stays transparent, so the
        // window's background shows through.
        gear = gear.subtracted(hole);
        p.setPen(pen(Ink, 2));
        p.setBrush(Grey.lighter(120));
        p.drawPath(gear);
    },
    // 5 help
    [](QPainter& p) {
        p.setPen(pen(Blue.darker(130), 2));
        p.setBrush(Blue);
        p.drawEllipse(QRectF(5, 5, 54, 54));
        questionMark(p, QRectF(5, 5, 54, 54), Qt::white);
    },
    // 6 item help: pointer with a question mark
    [](QPainter& p) {
        arrow(p, 6, 6, 0.95);
        p.setPen(pen(Blue.darker(130), 2));
        p.setBrush(Blue);
        p.drawEllipse(QRectF(32, 30, 28, 28));
        questionMark(p, QRectF(32, 30, 28, 28), Qt::white);
    },
    // 7 user info
    [](QPainter& p) {
        p.setPen(pen(Ink, 2.5));
        p.setBrush(Amber.lighter(130));
        p.drawEllipse(QRectF(20, 6, 24, 24));
        p.setBrush(Blue);
        p.drawRoundedRect(QRectF(10, 34, 44, 26), 12, 12);
    },
    // 8 address book
    [](QPainter& p) {
        p.setPen(pen(Ink, 2.5));
        p.setBrush(Red.lighter(110));
        p.drawRoundedRect(QRectF(12, 4, 42, 56), 4, 4);
        p.setBrush(Paper);
        p.drawRect(QRectF(20, 12, 28, 14));
        p.setBrush(Ink);
        // The four tabs cover x = 8 to 16 and so straddle the cover's left edge at 12, like the
        // rings of a binder.
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(8, 12 + 11 * i, 8, 4));
    },
    // 9 close
    [](QPainter& p) {
        p.setPen(pen(Red.darker(130), 2));
        p.setBrush(Red);
        p.drawEllipse(QRectF(5, 5, 54, 54));
        p.setPen(pen(Qt::white, 7));
        p.drawLine(QPointF(21, 21), QPointF(43, 43));
        p.drawLine(QPointF(43, 21), QPointF(21, 43));
    },
    // 10 voice sense mode on
    [](QPainter& p) {
        microphone(p, Green);
        p.setPen(pen(Green, 3.5));
        p.setBrush(Qt::NoBrush);
        // From 60 to 120 degrees is a short arc over the top of the microphone.
        p.drawArc(QRectF(6, 4, 52, 40), 60 * 16, 60 * 16);
    },
    // 11 voice sense mode off
    [](QPainter& p) {
        microphone(p, Grey);
        p.setPen(pen(Red, 5));
        // Drawn after the microphone so that the stroke lies across it.
        p.drawLine(QPointF(10, 10), QPointF(54, 54));
    },
    // 12 delay (stopwatch)
    [](QPainter& p) {
        p.setPen(pen(Ink, 3));
        p.setBrush(Paper);
        p.drawEllipse(QRectF(8, 12, 48, 48));
        p.setBrush(Ink);
        p.drawRoundedRect(QRectF(27, 3, 10, 7), 2, 2);
        p.setPen(pen(Red, 4));
        p.drawLine(QPointF(32, 36), QPointF(32, 20));
        p.setPen(pen(Ink, 4));
        p.drawLine(QPointF(32, 36), QPointF(42, 42));
    },
    // 13 IRC (globe)
    [](QPainter& p) {
        p.setPen(pen(Blue.darker(140), 2.5));
        p.setBrush(Blue.lighter(150));
        p.drawEllipse(QRectF(6, 6, 52, 52));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(20, 6, 24, 52));
        p.drawLine(QPointF(6, 32), QPointF(58, 32));
        p.drawLine(QPointF(32, 6), QPointF(32, 58));
        // Only the lower part of an ellipse mostly above the globe is drawn, down to y = 24; the
        // next line mirrors it with an upper part that rises to y = 40. Both bulge towards the
        // equator at 32.
        p.drawArc(QRectF(6, -12, 52, 36), 200 * 16, 140 * 16);
        p.drawArc(QRectF(6, 40, 52, 36), 20 * 16, 140 * 16);
    },
};

// Draws its picture at a size the first time that size is asked for, and keeps it: a start-up
// draws only the sizes its windows show, instead of every picture at every size (paths joined
// and cut, antialiased), which made a good part of it. The disabled and selected looks are the
// style's, as for an icon made of pixmaps.
class PictureEngine final : public QIconEngine {
public:
    // paint is one entry of the tables above, which live as long as the program.
    explicit PictureEngine(const Painter& paint) : m_paint(paint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // rect is in device-independent units, so the picture is drawn at real pixels to stay
        // sharp: 24 x 24 at ratio 2 asks for 48 x 48. A painter without a device counts as ratio
        // 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        // Marks this copy only; QPixmap detaches on the change, so the cached picture keeps ratio
        // 1 and still serves other screens.
        pm.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, pm);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // Pictures are square, so the shorter side decides: 40 x 24 gives 24. The lower bound of 1
        // avoids a null pixmap for an empty size, which would never count as drawn.
        const int side = std::max(1, std::min(size.width(), size.height()));
        // The side alone is the key, since the state changes nothing and the other modes are
        // derived from the normal picture below. The reference stays valid because draw() does not
        // touch the hash.
        QPixmap& drawn = m_drawn[side];
        if (drawn.isNull())
            drawn = draw(side);
        // Widget styles need a QApplication; under a plainer application object each mode gets the
        // normal picture.
        QStyle* style =
            qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::style() : nullptr;
        if (mode == QIcon::Normal || !style)
            return drawn;
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        return style->generatedIconPixmap(mode, drawn, &option);
    }
    // Must use the same rule as pixmap(), so that the size callers lay out for is the one they
    // get.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::max(1, std::min(size.width(), size.height()));
        return {side, side};
    }
    // These are suggestions for callers that ask; pixmap() draws any other size as well.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : {16, 22, 24, 32, 48, 64, 96})
            sizes.append(QSize(side, side));
        return sizes;
    }
    // The copy refers to the same table entry and shares the pixmaps already drawn until either
    // hash changes.
    QIconEngine* clone() const override { return new PictureEngine(*this); }
    QString key() const override { return QStringLiteral("VelnaroPicture"); }

private:
    QPixmap draw(int side) const
    {
        QPixmap pm(side, side);
        // A new QPixmap has undefined contents, so it must be cleared before anything is drawn
        // over it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Maps the 64-unit canvas to the pixmap, a factor of 0.5 at 32 pixels; it has to be set
        // before the table entry runs.
        p.scale(side / 64.0, side / 64.0);
        m_paint(p);
        return pm;
    }

    // A reference, not a copy: constructing the engine from a temporary function would leave it
    // dangling.
    const Painter& m_paint;
    // Pixmaps by side length in pixels; entries stay until the engine goes.
    QHash<int, QPixmap> m_drawn;
};

// The icon takes ownership of the engine and deletes it with its last copy.
QIcon render(const Painter& paint)
{
    return QIcon(new PictureEngine(paint));
}

// Numbers run from 1 to 13, so 13 is slot 12, while 0 and 14 give a null icon. The returned copy
// shares its engine with the cached icon, so a size drawn for one window is ready for the next.
QIcon pick(const std::array<Painter, Pictures::Count>& painters, std::array<QIcon, Pictures::Count>& cache,
           int index)
{
    if (index < 1 || index > Pictures::Count)
        return {};
    QIcon& icon = cache[size_t(index - 1)];
    if (icon.isNull())
        icon = render(painters[size_t(index - 1)]);
    return icon;
}

} // namespace

QIcon ImgIcons(int index)
{
    static auto* cache = new std::array<QIcon, Pictures::Count>; // outlives the application object
    return pick(imgIconPainters, *cache, index);
}

QIcon ImageList1(int index)
{
    // A separate cache, since the same number means another picture here; it is likewise never
    // deleted.
    static auto* cache = new std::array<QIcon, Pictures::Count>;
    return pick(imageListPainters, *cache, index);
}
