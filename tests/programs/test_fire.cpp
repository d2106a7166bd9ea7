// The fire's frame step: palette, decay table, feeding and rising.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "fire.h"

namespace {

// Random numbers from a script, so a frame can be worked out by hand.
std::vector<int> script;
size_t played;
int scripted() {
  if (played < script.size()) return script[played++];
  ADD_FAILURE() << "more random numbers asked for than scripted";
  return 0;
}
void play(std::vector<int> numbers) {
  script = std::move(numbers);
  played = 0;
}

TEST(Fire, ColoursAndGreyPalette) {
  fire_state f;
  fire_init(&f, 50, rand);
  EXPECT_EQ(f.grey[0], 0);
  EXPECT_EQ(f.grey[23], 15);
  EXPECT_EQ(f.grey[255], 98);
  struct Named {
    int heat, r, g, b;
  } named[] = {{0, 0, 0, 0},      {1, 0, 0, 6},       {7, 0, 0, 10},
               {23, 32, 0, 0},    {40, 46, 1, 0},     {56, 63, 9, 0},
               {187, 63, 63, 0},  {188, 63, 63, 1},   {255, 63, 63, 63}};
  for (auto n : named) {
    SCOPED_TRACE(n.heat);
    EXPECT_EQ(fire_colours[n.heat][0], n.r);
    EXPECT_EQ(fire_colours[n.heat][1], n.g);
    EXPECT_EQ(fire_colours[n.heat][2], n.b);
  }
  for (int h = 8; h <= 23; h++) EXPECT_EQ(fire_colours[h][0], 2 + 2 * (h - 8)) << h;
  for (int h = 0; h < 256; h++)
    for (int k = 0; k < 3; k++) {
      EXPECT_GE(fire_colours[h][k], 0);
      EXPECT_LE(fire_colours[h][k], 63);
    }
}

TEST(Fire, DecayTable) {
  struct Case {
    int height, sum, heat;
  } cases[] = {
      {204, 1275, 254}, {204, 4, 0},   {204, 5, 0},    {204, 9, 1},    {204, 10, 1},
      {804, 1, 0},      {804, 6, 1},   {804, 1275, 254}, {1000, 6, 1}, {1000, 1275, 254},
      {6, 400, 0},      {6, 405, 1},   {6, 1275, 175}, {0, 0, 0},
      // Four rows or fewer: the divisor is kept positive.
      {4, 800, 0},      {4, 1275, 95}, {2, 1275, 95},
  };
  for (auto k : cases) {
    fire_state f;
    fire_init(&f, k.height, rand);
    EXPECT_EQ(f.decay[k.sum], k.heat) << k.height << " rows, sum " << k.sum;
    EXPECT_EQ(f.frame, 0u);
  }
}

// 4 x 6 pixels, all 7 at first; the first frame worked out by hand.
TEST(Fire, FirstFrameFeedsRunsThatStartAtZero) {
  fire_state f;
  fire_init(&f, 6, scripted);
  std::vector<unsigned char> image(4 * 6, 7);
  // run of 2: v = 9 % 1, n = 2, drifts +3 -2 / -1 +2; then a run of 1 that
  // reaches the end of row 2: v = 9 % 1, n = 7 % 6, drifts -2 +1.
  play({9, 2, 5, 0, 1, 4, 9, 7, 0, 3});
  fire_step(&f, image.data(), 4, 6);
  EXPECT_EQ(played, script.size());
  EXPECT_EQ(f.frame, 1u);
  const std::vector<unsigned char> expected = {
      0,   0, 0, 0,    // risen (sums below 400 decay to 0)
      0,   0, 0, 0,    //
      0,   1, 7, 0,    // row h-4: runs 0 1 and 0; the separator keeps 7
      3,   0, 7, 254,  // row h-3: -2 stored as 254
      7,   7, 2, 7,    // row h-2: the first run's last heat after it
      255, 7, 7, 7,    // the last run ends the row: its -1 lands in the last row
  };
  EXPECT_EQ(image, expected);
}

// Runs of length 0: each pixel of row h-4 gives v = r mod min(a, b, frame)
// to row h-2 below it, with a = 1, 5, 9, 13 and b = 17, 13, 9, 5.
TEST(Fire, FeedingWeightsAndFrameCounter) {
  struct Case {
    unsigned int framebefore;
    unsigned char row4[4];
  } cases[] = {{1000, {0, 3, 5, 3}}, {2, {0, 2, 2, 2}}, {0, {0, 0, 0, 0}}};
  for (auto k : cases) {
    fire_state f;
    fire_init(&f, 6, scripted);
    f.frame = k.framebefore;
    std::vector<unsigned char> image(4 * 6, 0);
    play({23, 0, 23, 0, 23, 0, 23, 0});
    fire_step(&f, image.data(), 4, 6);
    EXPECT_EQ(played, script.size());
    EXPECT_EQ(f.frame, k.framebefore + 1);
    EXPECT_EQ(std::vector<unsigned char>(image.begin() + 16, image.begin() + 20),
              std::vector<unsigned char>(k.row4, k.row4 + 4))
        << "frame " << k.framebefore + 1;
  }
}

// Rising: every pixel down to the first of row h-4 is the decayed sum of
// five pixels below it, all as they were before the walk (row h-2 as fed).
TEST(Fire, RisingReadsThePreviousFrame) {
  const int w = 4, h = 8;  // minus = 800 / 4 = 200
  fire_state f;
  fire_init(&f, h, scripted);
  std::vector<unsigned char> image(w * h);
  for (int i = 0; i < w * h; i++) image[i] = static_cast<unsigned char>(i * 37 + 90);
  std::vector<unsigned char> before = image;
  for (int x = 0; x < w; x++) before[6 * w + x] = 0;  // what the feeding writes
  play(std::vector<int>(2 * w, 0));                    // v = 0, n = 0 for each pixel
  fire_step(&f, image.data(), w, h);

  for (int i = 0; i < w * h; i++) {
    int expected = before[i];
    if (i <= (h - 4) * w) {
      int s = before[i + w - 1] + before[i + w] + before[i + w + 1] + before[i + 2 * w - 1] +
              before[i + 2 * w + 1];
      expected = s > 200 ? (s - 200) / 5 : 0;
    }
    EXPECT_EQ(image[i], expected) << "pixel " << i;
  }
  // The sums are not trivial: some pixels got heat.
  int hot = 0;
  for (int i = 0; i <= (h - 4) * w; i++) hot += image[i] != 0;
  EXPECT_GT(hot, 4);
}

// Heat fields of 4 rows or fewer stay inside the picture (checked under
// AddressSanitizer by exact-size buffers); 2 rows are left alone.
TEST(Fire, ShortPicturesStayInside) {
  for (int h : {2, 4, 5}) {
    for (int w : {1, 2, 7}) {
      fire_state f;
      fire_init(&f, h, rand);
      std::vector<unsigned char> image(static_cast<size_t>(w) * h, 200);
      for (int frame = 0; frame < 50; frame++) fire_step(&f, image.data(), w, h);
      if (h < 4) {
        EXPECT_EQ(image, std::vector<unsigned char>(image.size(), 200));
      }
    }
  }
}

TEST(Fire, FrameCounterNeverWrapsToZero) {
  fire_state f;
  fire_init(&f, 10, rand);
  f.frame = UINT_MAX - 1;
  std::vector<unsigned char> image(8 * 10, 0);
  for (int i = 0; i < 3; i++) fire_step(&f, image.data(), 8, 10);
  EXPECT_EQ(f.frame, UINT_MAX);
}

}  // namespace
