/*
 * Checks how stored settings and dialog choices become an encoder configuration block. Both
 * sources hold list positions rather than values, so the tests feed in positions and compare the
 * bit rates, modes and presets that come out. The startup table runs one body over many stored
 * sets, each applied to a fresh default block, while the dialog tests apply choices one after
 * another to the same block to show which fields survive.
 */
#include "encoder/EncoderConfig.h"

#include <gtest/gtest.h>

#include <cstddef>

// These are compile-time checks, so a moved or resized field breaks the build rather than a test
// run. Offsets 88 and 90 leave nQuality exactly two bytes.
TEST(EncoderConfig, LayoutMatchesTheLameBlock)
{
    static_assert(offsetof(TEncoderConfig, dwSampleRate) == 8);
    static_assert(offsetof(TEncoderConfig, nPreset) == 28);
    static_assert(offsetof(TEncoderConfig, bWriteVBRHeader) == 60);
    static_assert(offsetof(TEncoderConfig, nQuality) == 88);
    static_assert(offsetof(TEncoderConfig, btReserved) == 90);
    static_assert(sizeof(BE_CONFIG) == 332);
}

TEST(EncoderConfig, BuiltInDefault)
{
    const TEncoderConfig c = DefaultEncoderConfig();
    EXPECT_EQ(c.dwSampleRate, 44100u);
    EXPECT_EQ(c.dwBitrate, 128u);
    EXPECT_EQ(c.nPreset, 1);
    EXPECT_EQ(c.nMode, 0);
    EXPECT_EQ(c.bEnableVBR, 0);
    EXPECT_EQ(c.dwMaxBitrate, 0u);
}

// The stored part holds positions; the numbers after it are the values expected in the block.
struct StartupCase {
    const char* what;
    StoredEncoderSettings stored;
    uint32_t bitrate;
    int32_t mode;
    int32_t preset;
    int32_t vbr;
    int32_t vbrQuality;
    uint32_t maxBitrate;
};

class StartupTable : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupTable, FillsTheDefaultBlock)
{
    const StartupCase& t = GetParam();
    TEncoderConfig c = DefaultEncoderConfig();
    ApplyStoredSettings(c, t.stored);
    EXPECT_EQ(c.dwBitrate, t.bitrate) << t.what;
    EXPECT_EQ(c.nMode, t.mode) << t.what;
    EXPECT_EQ(c.nPreset, t.preset) << t.what;
    EXPECT_EQ(c.bEnableVBR, t.vbr) << t.what;
    // The header flag is compared with the same column as the VBR switch because the two must
    // change together; on is -1, not 1.
    EXPECT_EQ(c.bWriteVBRHeader, t.vbr) << t.what;
    EXPECT_EQ(c.nVBRQuality, t.vbrQuality) << t.what;
    EXPECT_EQ(c.dwMaxBitrate, t.maxBitrate) << t.what;
}

// Position 16 gives 320 kbit/s and position 3 gives 32. Quality position 1 gives preset 2, one
// higher. In the last row each bad position is dropped by itself, so VBR still comes on.
INSTANTIATE_TEST_SUITE_P(
    EncoderConfig, StartupTable,
    ::testing::Values(
        StartupCase{"nothing stored", {}, 128, 0, 1, 0, 0, 0},
        StartupCase{"bit rate and mono", {.bitrate = 16, .mode = 2}, 320, 3, 1, 0, 0, 0},
        // A stored "High" means the same preset after a restart as in the dialog.
        StartupCase{"quality high", {.quality = 1}, 128, 0, 2, 0, 0, 0},
        StartupCase{"VBR values ignored while CBR",
                    {.enableVBR = false, .vbrQuality = 4, .minBitrate = 3, .maxBitrate = 16},
                    128, 0, 1, 0, 0, 0},
        StartupCase{"VBR replaces the bit rate by the minimum",
                    {.bitrate = 13, .enableVBR = true, .vbrQuality = 2, .minBitrate = 3,
                     .maxBitrate = 16},
                    32, 0, 1, -1, 2, 320},
        StartupCase{"VBR without min and max keeps Bitrate",
                    {.bitrate = 13, .enableVBR = true}, 192, 0, 1, -1, 0, 0},
        StartupCase{"positions outside the tables are ignored",
                    {.bitrate = 17, .mode = 3, .quality = 4, .enableVBR = true,
                     .vbrQuality = 10, .minBitrate = -1, .maxBitrate = 99},
                    128, 0, 1, -1, 0, 0}));

TEST(EncoderConfig, DialogForTheDefaultBlock)
{
    TEncoderConfig c = DefaultEncoderConfig();
    DialogEncoderChoice choice{.vbr = true, .bitrate = 13, .mode = 2, .quality = 1,
                               .vbrQuality = 4, .minBitrate = 5, .maxBitrate = 15};

    // With the VBR page inactive, position 13 of the plain list sets 192 although VBR is on, and
    // VBR quality and maximum keep their defaults.
    ApplyDialogToDefault(c, choice, /*vbrPageActive=*/false);
    EXPECT_EQ(c.bEnableVBR, -1);
    EXPECT_EQ(c.dwBitrate, 192u);
    EXPECT_EQ(c.nMode, 3); // mono is 3, never 2
    EXPECT_EQ(c.nPreset, 2);
    EXPECT_EQ(c.nVBRQuality, 0);
    EXPECT_EQ(c.dwMaxBitrate, 0u);

    // Now minimum position 5 replaces 192 by 48, and position 15 sets the maximum to 256.
    ApplyDialogToDefault(c, choice, /*vbrPageActive=*/true);
    EXPECT_EQ(c.dwBitrate, 48u);
    EXPECT_EQ(c.dwMaxBitrate, 256u);
    EXPECT_EQ(c.nVBRQuality, 4);
}

TEST(EncoderConfig, DialogForAnItemKeepsVBRFieldsOnCBR)
{
    TEncoderConfig c = DefaultEncoderConfig();
    // There is no page flag here: VBR alone makes minimum position 4 win, giving 40, over bit rate
    // position 11.
    ApplyDialogToItem(c, {.vbr = true, .bitrate = 11, .mode = 1, .quality = 3, .vbrQuality = 7,
                          .minBitrate = 4, .maxBitrate = 16});
    EXPECT_EQ(c.bEnableVBR, -1);
    EXPECT_EQ(c.bWriteVBRHeader, -1);
    EXPECT_EQ(c.dwBitrate, 40u);
    EXPECT_EQ(c.dwMaxBitrate, 320u);
    EXPECT_EQ(c.nVBRQuality, 7);
    EXPECT_EQ(c.nPreset, 4);
    EXPECT_EQ(c.nMode, 1);

    // The same block goes back to CBR: position 8 gives 80, while 320 and 7 remain from the call
    // before.
    ApplyDialogToItem(c, {.vbr = false, .bitrate = 8, .mode = 0, .quality = 0});
    EXPECT_EQ(c.bEnableVBR, 0);
    EXPECT_EQ(c.bWriteVBRHeader, 0);
    EXPECT_EQ(c.dwBitrate, 80u);
    EXPECT_EQ(c.dwMaxBitrate, 320u);
    EXPECT_EQ(c.nVBRQuality, 7);
}

TEST(EncoderConfig, EmptyBitrateEntryChangesNothing)
{
    TEncoderConfig c = DefaultEncoderConfig();
    // Position 16 is 320, the highest used here; 17 has no rate behind it, so the default 128
    // stays.
    ApplyDialogToItem(c, {.vbr = false, .bitrate = 17});
    EXPECT_EQ(c.dwBitrate, 128u);
}
