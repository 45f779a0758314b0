#include "download/body_limit.h"

#include <gtest/gtest.h>

#include "testsupport/fake_vendor.h"
#include "util/http.h"

namespace pultwacht {
namespace {

constexpr int64_t MiB = 1024 * 1024;

TEST(AdmitChunk, TakesBytesUpToTheLimitAndNotOneMore) {
  struct Case {
    int64_t limit, have;
    size_t chunk;
    bool admitted;
  };
  const Case cases[] = {
      {100, 0, 100, true},   // exactly the announced length
      {100, 0, 101, false},  // one byte more in a single chunk
      {100, 60, 40, true},   // a continued part up to the file's end
      {100, 60, 41, false},  // one past it
      {100, 100, 0, true},   // an empty chunk at the end
      {100, 100, 1, false},  // anything after the end
      {0, 0, 1, false},      // nothing announced as nothing
      {kMaxUnannouncedBody, kMaxUnannouncedBody - 1, 1, true},
      {kMaxUnannouncedBody, kMaxUnannouncedBody - 1, 2, false},
      {100, 101, 0, false},  // a count already past the limit is never let through
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.have << " " << c.chunk);
    Status got = admitChunk(BodyLimit{c.limit, "zu viel"}, c.have, c.chunk);
    EXPECT_EQ(static_cast<bool>(got), c.admitted);
    if (!got) {
      EXPECT_EQ(netFailure(got.error()), NetFailure::TooLarge);
      EXPECT_EQ(got.error().Message, "zu viel");
    }
  }
}

TEST(BodyLimits, AnAnnouncedLengthOrElseTheSmallerOfFreeSpaceAndCeiling) {
  const BodyLimit announced = announcedLimit(4 * MiB);
  EXPECT_EQ(announced.Bytes, 4 * MiB);
  EXPECT_EQ(announced.Message,
            "Der Server sendet mehr Daten als angekündigt (mehr als 4,0 MiB, 4194304 Bytes)");

  struct Case {
    Expected<FolderSpace> space;
    int64_t ceiling;
    int64_t bytes;
    bool aboutSpace;  // the message speaks of the folder's free space
  };
  const Case cases[] = {
      {FolderSpace{100 * MiB, 10 * MiB}, 64 * MiB, 10 * MiB, true},
      {FolderSpace{100 * MiB, 80 * MiB}, 64 * MiB, 64 * MiB, false},
      {FolderSpace{100 * MiB, 64 * MiB}, 64 * MiB, 64 * MiB, false},
      {FolderSpace{100 * MiB, -5}, 64 * MiB, 0, true},  // nothing free, whatever the system says
      {fail(ErrorKind::FileSystem, "unbekannt"), 64 * MiB, 64 * MiB, false},
  };
  for (const Case& c : cases) {
    const BodyLimit got = unannouncedLimit(c.space, c.ceiling);
    EXPECT_EQ(got.Bytes, c.bytes);
    EXPECT_EQ(got.Message.find("Platz") != std::string::npos, c.aboutSpace) << got.Message;
    EXPECT_EQ(got.Message.find("ohne angekündigte Länge"), std::string("Der Server sendet ").size())
        << got.Message;
  }
  EXPECT_EQ(unannouncedLimit(fail(ErrorKind::FileSystem, "unbekannt")).Bytes, int64_t{64} << 30);
}

// The real space of a real folder, on either system: a body of unknown length is never
// allowed more than the volume has free.
TEST(BodyLimits, TheFreeSpaceOfARealFolderBoundsABodyOfUnknownLength) {
  testkit::TempDir dir;
  Expected<FolderSpace> space = spaceOf(dir.path());
  ASSERT_TRUE(space) << space.error().Message;
  const BodyLimit got = unannouncedLimit(space);
  EXPECT_LE(got.Bytes, space->Available);
  EXPECT_LE(got.Bytes, kMaxUnannouncedBody);
  EXPECT_GE(got.Bytes, 0);
}

}  // namespace
}  // namespace pultwacht
