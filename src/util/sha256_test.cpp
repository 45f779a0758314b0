#include "util/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pultwacht {
namespace {

struct Vector {
  std::string Input;
  size_t Piece;  // handed over in pieces of this size
  const char* Digest;
};

// The published test vectors, whole and cut into pieces that do not fall on the
// algorithm's 64-byte blocks.
TEST(Sha256, KnownDigestsInAnyPieces) {
  const std::string million(1000000, 'a');
  const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::vector<Vector> vectors = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abc", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {twoBlocks, 7, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, 65537, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    Sha256 digest;
    for (size_t at = 0; at < v.Input.size(); at += v.Piece)
      digest.update(v.Input.data() + at, std::min(v.Piece, v.Input.size() - at));
    EXPECT_EQ(digest.hex(), v.Digest) << v.Input.size() << " bytes in pieces of " << v.Piece;
  }
}

TEST(Sha256, HexDigitsAreLowerCaseTwoPerByte) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hexDigits(bytes, sizeof bytes), "000fa0ff");
}

}  // namespace
}  // namespace pultwacht
