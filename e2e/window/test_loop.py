"""The loop the window's end-to-end suites share: runs each test whose name holds `only`
with the suite's context, prints PASS or FAIL with its time and the trace, and counts.

Standard library only.
"""
import time
import traceback


def run_tests(tests, ctx, only=""):
    """Runs the tests in order, each once with `ctx`; returns (passed, failed)."""
    passed = failed = 0
    for fn in tests:
        if only and only not in fn.__name__:
            continue
        start = time.monotonic()
        try:
            fn(ctx)
            passed += 1
            print(f"PASS {fn.__name__} ({time.monotonic() - start:.1f} s)", flush=True)
        except Exception:
            failed += 1
            print(f"FAIL {fn.__name__}", flush=True)
            traceback.print_exc()
    return passed, failed
