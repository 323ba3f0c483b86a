// Key texts follow the App's chosen notation.
#include "analysis/key_display.h"
#include "app/app.h"

#include <gtest/gtest.h>

#include <string>

namespace zol {
namespace {

const std::string kDash = "\xE2\x80\x94";
const std::string kDot = " \xC2\xB7 ";

TEST(KeyNotation, AppDisplayFunctionsReadTheSetting) {
    App app;
    app.settings.keyNotation = 2;
    EXPECT_EQ(keyName(app, 21), "8A");  // the compact form stays Camelot in musical notation
    EXPECT_EQ(keyNameLong(app, 21), "Am");
    EXPECT_EQ(keyNameShort(app, 21), "Am");
    app.settings.keyNotation = 5;
    EXPECT_EQ(keyName(app, 0), "1d");
    EXPECT_EQ(keyNameLong(app, 0), "1d" + kDot + "C");
    app.settings.keyNotation = 0;
    EXPECT_EQ(keyNameLong(app, 21), "8A" + kDot + "La menor");
    EXPECT_EQ(keyName(app, -1), kDash);
    EXPECT_EQ(keyNameShort(app, -1), "");
}

} // namespace
} // namespace zol
