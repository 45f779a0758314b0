"""The fake vendor site behind fake_vendor.py, one module per concern:

    http_engine  requests off a connection, response heads and bodies on it
    respond      a response as a fault bends it
    ranges       validators (ETag, Last-Modified, If-Range) and byte ranges
    faults       the fault catalogue set through /_fault
    stats        the counters of /_stats
    routes       Site: which request gets which answer
    pages        the download, home and error pages (page_frame: their fixed HTML)
    catalog      the files the page offers; packages: the vendor's package names
    tokens       the download tokens of the page's links
    files        generated files by name and size; zip_image, crc32, bodies beneath
    params       query strings and byte counts; text: names as bytes, name hash
    options      the command line; server: the listening socket and its threads

Python's standard library only.
"""
