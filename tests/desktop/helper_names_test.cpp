/*
 * Checks how an application name becomes a URL scheme, a port and a service name, and when the
 * built-in names step in.
 */
#include "core/helper/helper_names.h"

#include <gtest/gtest.h>

using namespace kestivo;

TEST(HelperNames, SlugPortAndServiceNames)
{
    EXPECT_EQ(schemeFromAppNameEn(), "zuvi");
    EXPECT_EQ(schemeFromAppNameEn("My-App 2"), "myapp2");
    // A URL scheme must start with a letter, so a leading digit drops the whole name.
    EXPECT_EQ(schemeFromAppNameEn("2fast"), "zuvi");
    EXPECT_EQ(schemeFromAppNameEn("中文"), "zuvi");
    EXPECT_EQ(helperPort(), 47890);
    // FNV-1a-32("abc") = 0x1A47E90B; 0x1A47E90B % 800 = 395.
    EXPECT_EQ(helperPortForSlug("abc"), 47000 + 0x1A47E90Bu % 800);
    EXPECT_EQ(appHelperService(), "zuviHelperService");
    EXPECT_EQ(helperExeNameForAppName("Kestivo", "Zuvi"), "KestivoHelperService");
    EXPECT_EQ(helperExeNameForAppName("My App", "Zuvi"), "MyAppHelperService");
    // One non-ASCII letter rejects the whole name; it is not shortened to "Kst".
    EXPECT_EQ(helperExeNameForAppName("Kést", "Zuvi"), "ZuviHelperService");
    EXPECT_EQ(helperExeNameForAppName("", "Zuvi"), "ZuviHelperService");
}
