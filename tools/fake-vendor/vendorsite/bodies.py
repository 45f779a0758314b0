"""Response bodies: bytes held whole, generated ones (zip_image.py), and a slice of either for
the answer to a range request."""


class Body:
    """Response bytes that can be sent piece by piece without being copied together."""
    size = 0

    def pieces(self, start, end):
        """memoryviews covering bytes [start, end), in order, none empty."""
        raise NotImplementedError


class BytesBody(Body):
    def __init__(self, data):
        self.view = memoryview(bytes(data))
        self.size = len(self.view)

    def pieces(self, start, end):
        if start < end:
            yield self.view[start:end]


class SliceBody(Body):
    """Bytes [start, end) of another body, for the answer to a range request."""

    def __init__(self, body, start, end):
        self.body, self.start, self.size = body, start, end - start

    def pieces(self, start, end):
        return self.body.pieces(self.start + start, self.start + min(end, self.size))
