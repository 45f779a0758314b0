"""CRC-32 of repeated data: the checksum of an archive's big entry without reading it."""

_CRC_POLY = 0xEDB88320  # reflected, as zlib keeps it


def _multmodp(a, b):
    """a times b modulo the CRC polynomial (bit 31 is x^0)."""
    product, m = 0, 1 << 31
    while m:
        if a & m:
            product ^= b
        m >>= 1
        b = (b >> 1) ^ _CRC_POLY if b & 1 else b >> 1
    return product


_X2N = [1 << 30]  # x^(2^k) modulo the polynomial
for _ in range(31):
    _X2N.append(_multmodp(_X2N[-1], _X2N[-1]))


def crc32_combine(crc1, crc2, len2):
    """CRC-32 of A+B from the CRCs of A and B and the length of B, in O(log len2): what
    zlib's crc32_combine() does, which Python's zlib module does not offer."""
    p, k = 1 << 31, 3  # x^0; the first bit of len2 stands for 8 bits, x^(2^3)
    while len2:
        if len2 & 1:
            p = _multmodp(_X2N[k & 31], p)
        len2 >>= 1
        k += 1
    return _multmodp(p, crc1) ^ crc2


def crc32_of_repeats(block_crc, block_len, count):
    """CRC-32 of `count` copies of a block, by doubling."""
    result, power, power_len = 0, block_crc, block_len
    while count:
        if count & 1:
            result = crc32_combine(result, power, power_len)
        count >>= 1
        if count:
            power = crc32_combine(power, power, power_len)
            power_len *= 2
    return result
