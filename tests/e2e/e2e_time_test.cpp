// pictrain and the sequence's time: the rate a sidecar gives, carried by
// convert and set by seq set, and the checksums check verifies.
#include "e2e_support.h"

namespace e2e {
namespace {

// The rate given to convert must reach the sidecar, then info, and then a second convert that is
// told no rate. Three frames at 24 a second last 3 / 24 = 0.125 s, which info prints as 0.12.
TEST_F(PictrainTest, ConvertWithARateLeavesItForInfoAndHosts) {
  WriteThreeFrames();
  Outcome run = Pictrain({"convert", "--rate", "24", Path("shot0001.bmp"), Path("out0001.tif")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strOut, "converted 3 frames from " + Path("shot0001.bmp") + " to " + Path("out0001.tif") + "\n");
  run = Pictrain({"info", Path("out0001.tif")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_TRUE(Contains(run.strOut, "duration     0.12 s at 24 fps\n")) << run.strOut;
  // The sidecar is named after the frames without their number, so out0001.tif has its rate in
  // out.tif.seq.
  EXPECT_TRUE(Contains(run.strOut, "rate         24 fps, from " + Path("out.tif.seq") + "\n")) << run.strOut;
  // The rate goes on with the frames, with no option given.
  run = Pictrain({"convert", Path("out0001.tif"), Path("again0001.pcx")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  run = Pictrain({"info", "--json", Path("again0001.pcx")});
  const nlohmann::json json = ParseJson(run.strOut);
  // The JSON gives the rate as a fraction, rate over scale: 24 / 1 here.
  EXPECT_EQ(json["time"]["rate"], 24);
  EXPECT_EQ(json["time"]["scale"], 1);
  EXPECT_EQ(json["time"]["rate_source"], "sidecar");
  // Without a sidecar nothing is written beside the frames.
  run = Pictrain({"convert", Path("shot0001.bmp"), Path("plain0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_FALSE(fs::exists(Path("plain.bmp.seq")));

  run = Pictrain({"convert", "--rate", "fast", Path("shot0001.bmp"), Path("bad0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strErr, "--rate fast: not a positive number of frames a second")) << run.strErr;
  // A refused rate must leave no frame behind, not merely exit with 1.
  EXPECT_FALSE(fs::exists(Path("bad0001.bmp")));
}

TEST_F(PictrainTest, CheckFindsAChangedAndAReplacedFrameFromTheChecksums) {
  WriteThreeFrames();
  // The rate is a fraction and comes back as one, not rounded to 29.97.
  Outcome run = Pictrain({"seq", "set", Path("shot0001.bmp"), "--rate", "30000/1001", "--checksums"});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strOut, "wrote " + Path("shot.bmp.seq") + ": rate 30000/1001, gaps stop, frames 1 to 3, 3 checksums\n");
  // The untouched frames pass first, so that the failures below can come only from the changes
  // made to them.
  run = Pictrain({"check", Path("shot0001.bmp")});
  EXPECT_EQ(run.status, 0) << run.strOut << run.strErr;

  Bytes rgb = ReadFile(Path("shot0002.bmp"));
  // Flipping one bit of the last byte leaves the file's length and headers as they were, so the
  // checksum has to tell the difference.
  rgb[rgb.size() - 1] ^= 1;
  WriteFile(Path("shot0002.bmp"), rgb);
  WriteFile(Path("shot0003.bmp"), MakeBmp(5, 3, 8, 9));
  run = Pictrain({"check", Path("shot0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strOut, Path("shot0002.bmp") + ": differs from its checksum in the sidecar (changed or replaced since)\n" +
                            Path("shot0003.bmp") + ": differs from its checksum in the sidecar (changed or replaced since)\n" +
                            "checked 3 frames of " + Path("shot0001.bmp") + ": 2 failed\n");
  // A frame with a checksum that is gone is named too.
  fs::remove(Path("shot0003.bmp"));
  run = Pictrain({"check", Path("shot0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strOut, Path("shot0003.bmp") + ": has a checksum in the sidecar but cannot be read: No such file"))
      << run.strOut;
}

TEST_F(PictrainTest, SeqSetKeepsWhatItIsNotToldAndHoldsAcrossAGap) {
  WriteThreeFrames();
  // Frame 4 is missing: the files are 1, 2, 3 and 5.
  WriteFile(Path("shot0005.bmp"), MakeBmp(5, 3, 8, 5));
  // The decimal is stored as the fraction it stands for: 24000 / 1001 is 23.97602, so 23.976
  // becomes 24000/1001.
  Outcome run = Pictrain({"seq", "set", Path("shot0001.bmp"), "--rate", "23.976"});
  ASSERT_EQ(run.status, 0) << run.strErr;
  // No rate is given this time; the one in the message below has to come from the sidecar already
  // written.
  run = Pictrain({"seq", "set", Path("shot0001.bmp"), "--gaps", "hold"});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strOut, "wrote " + Path("shot.bmp.seq") + ": rate 24000/1001, gaps hold, frames 1 to 5\n");
  run = Pictrain({"info", Path("shot0001.bmp")});
  // With gaps held the missing frame 4 counts too, so four files make five frames.
  EXPECT_TRUE(Contains(run.strOut, "frames       5\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "gaps         hold")) << run.strOut;
  // A sidecar that does not parse is said so, and the sequence reads as without one.
  WriteFile(Path("shot.bmp.seq"), std::string("rate = 24\nlast = x\n"));
  run = Pictrain({"info", Path("shot0001.bmp")});
  EXPECT_TRUE(Contains(run.strOut, "frames       3\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "rate         15 fps, the default (" + Path("shot.bmp.seq") +
                                       " is ignored: line 2: last is not a frame number (0 to 999999999))\n"))
      << run.strOut;
  run = Pictrain({"seq", "set", Path("shot0001.bmp"), "--gaps", "often"});
  // A word that --gaps does not know exits with 2, where the bad rate given to convert exits with
  // 1.
  EXPECT_EQ(run.status, 2);
}

}  // namespace
}  // namespace e2e
