/*
 * Tests two labels: one that lets its parent show through, judged by pixels of the grabbed parent,
 * and one that opens an address when clicked. For the link, Qt's URL handler is redirected to a
 * local object, so the click is recorded instead of reaching the desktop.
 */
#include "CLabelHyperLink.h"
#include "CTransStatic.h"
#include "GuiEvents.h"
#include "WidgetTestApp.h"

#include <QDesktopServices>
#include <QPainter>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// A parent with a ground of its own colour, for labels to show through.
class Ground : public QWidget {
public:
    // Its red of 20 lies well below the limit of 150 that tells text from ground further down.
    QColor colour{20, 120, 220};

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

// Receives the addresses the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Qt finds this slot by the name given to setUrlHandler, so renaming it breaks the link test
    // only at run time.
    void open(const QUrl& url) { opened.push_back(url); }
};

} // namespace

TEST(TransStatic, RedPixelsOfItsBitmapShowTheParentAndNewTextReplacesTheOld) {
    EnsureWidgetApplication();
    Ground parent;
    parent.resize(100, 40);
    auto* label = new CTransStatic(&parent);
    label->setGeometry(0, 0, 100, 40);
    QPixmap bitmap(100, 40);
    bitmap.fill(CTransStatic::kTransparentColor);
    {
        // The inner block ends the painter before the pixmap is handed to the label. The left 50
        // columns become yellow, the rest stays transparent.
        QPainter painter(&bitmap);
        painter.fillRect(QRect(0, 0, 50, 40), QColor(250, 250, 0));
    }
    label->SetBitmap(bitmap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QImage shown = parent.grab().toImage();
    EXPECT_EQ(shown.pixelColor(10, 10), QColor(250, 250, 0));
    EXPECT_EQ(shown.pixelColor(80, 10), parent.colour);

    label->clear();
    label->SetTextColor(Qt::white);
    label->setText(QStringLiteral("WWWWWWWWWW"));
    shown = parent.grab().toImage();
    // Text pixels are light; everything else is the parent's ground.
    const auto lightColumns = [](const QImage& image) {
        // Stays -1 when no pixel is light.
        int last = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).red() > 150) {
                    last = std::max(last, x);
                }
            }
        }
        return last;
    };
    // Shows that the long text really reached beyond column 40; otherwise the check after the
    // short one would prove nothing about old pixels.
    EXPECT_GT(lightColumns(shown), 40);
    label->setText(QStringLiteral("."));
    shown = parent.grab().toImage();
    EXPECT_LT(lightColumns(shown), 20) << "no trace of the longer old text";
}

TEST(LabelHyperLink, AClickOpensTheAddressAndTheHandOnlyShowsWithAHoverColour) {
    EnsureWidgetApplication();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("tbktest"), &catcher, "open");
    CLabelHyperLink link;
    link.setText(QStringLiteral("link"));
    link.resize(60, 20);
    link.SetURL(QStringLiteral("tbktest://example/page"));
    bool reported = false;
    QObject::connect(&link, &CLabelHyperLink::clicked, [&](bool opened) { reported = opened; });

    // Without a hover colour the same move that hovers below has no effect.
    SendMouse(&link, QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(link.IsHovered());
    EXPECT_NE(link.cursor().shape(), Qt::PointingHandCursor);
    link.SetHoverColor(QColor(255, 0, 0));
    SendMouse(&link, QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(link.IsHovered());
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    // x 500 is outside the 60 pixel wide link, and this move alone ends the hover; no leave event
    // is sent.
    SendMouse(&link, QEvent::MouseMove, QPoint(500, 5), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(link.IsHovered());

    SendMouse(&link, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    SendMouse(&link, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("tbktest://example/page")));
    // The signal carries true because the address was opened; the flag started as false.
    EXPECT_TRUE(reported);
    // The handler is registered for the whole process and refers to catcher, a local object, so it
    // has to go before the test returns.
    QDesktopServices::unsetUrlHandler(QStringLiteral("tbktest"));
}

#include "LabelsTest.moc"
