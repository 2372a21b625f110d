// The suite's images are real drawings at every scale: each one renders, sharp at 2x, and a
// name the suite does not have gives no image.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "resources/icons/Icons.h"

namespace kavo::icons {
namespace {

// Pixels that are not fully transparent: the drawing is there, not an empty frame.
int PaintedPixels(const QImage& image) {
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return painted;
}

TEST(Icons, EveryImageRendersAtOneAndTwoTimes) {
    struct Case {
        const char16_t* name;
        QSize size;
    };
    const Case cases[] = {
        {u"status-0", {48, 16}},         {u"status-1", {48, 16}},
        {u"status-2", {48, 16}},         {u"item-page", {16, 16}},
        {u"item-updated", {16, 16}},     {u"item-error", {16, 16}},
        {u"item-history", {16, 16}},     {u"item-script", {16, 16}},
        {u"search-highlight", {16, 16}}, {u"search-next", {16, 16}},
        {u"search-previous", {16, 16}},  {u"search-parent", {16, 16}},
        {u"search-engine", {16, 16}},    {u"popup-on", {16, 16}},
        {u"popup-off", {16, 16}},        {u"window-loading", {16, 16}},
        {u"window-loaded", {16, 16}},    {u"window-active", {16, 16}},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        const QIcon icon = Icon(name);
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        const QImage one = icon.pixmap(c.size, 1.0).toImage();
        const QImage two = icon.pixmap(c.size, 2.0).toImage();
        EXPECT_EQ(one.size(), c.size) << name.toStdString();
        EXPECT_EQ(two.size(), c.size * 2) << name.toStdString() << ": drawn for the larger scale";
        EXPECT_GT(PaintedPixels(one), c.size.width() * c.size.height() / 8) << name.toStdString();
        EXPECT_GT(PaintedPixels(two), PaintedPixels(one) * 3) << name.toStdString();
    }
    EXPECT_TRUE(Icon(u"no-such-image").isNull());
}

}  // namespace
}  // namespace kavo::icons
