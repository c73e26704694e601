"""Whole pages of the members list over HTTP on 100,000 members more than the demo's,
for the figures beside bench/member_list_bench.cpp's: for each sort its first page, its
middle page reached by Next (walking there from page 1) and the pages either side of it,
its last page and the one before, then the same middle page and the one before the last
by their bare numbers (LIMIT and OFFSET). Best of five each, in milliseconds.

    QUILLON_CLI=build/quillon [QUILLON_TEST_DATABASE=postgresql] python3 apps/site/tests/list_timings.py

(On PostgreSQL the test cluster must be running: scripts/pg-test-cluster start build/pg.)
"""

import re
import time

from demo_site import DemoSite
from many_members import add_members
from test_lists import links

PAGES = 4001  # 100,010 members, 25 a page


def best(client, path, times=5):
    fastest, body = None, None
    for _ in range(times):
        start = time.monotonic()
        code, _, body = client.get(path)
        elapsed = (time.monotonic() - start) * 1000
        assert code == 200, (path, code)
        fastest = elapsed if fastest is None else min(fastest, elapsed)
    return fastest, body


def main():
    site = DemoSite()
    try:
        add_members(site.database, 100000)
        site.start()
        client = site.client()
        for sort in ("surname", "forenames", "number", "town"):
            base = "/?sort=%s" % sort
            first, page = best(client, base)
            for _ in range(2, PAGES // 2 + 2):
                _, _, page = client.get(links(page)["Next"])
            assert "page %s of" % format(PAGES // 2 + 1, ",") in page
            here = re.search(r'<a href="([^"]*)"[^>]*aria-current', page).group(1).replace("&amp;", "&")
            middle, _ = best(client, here)
            following, _ = best(client, links(page)["Next"])
            preceding, _ = best(client, links(page)["Previous"])
            last, page = best(client, "%s&page=%d" % (base, PAGES))
            before_last, _ = best(client, links(page)["Previous"])
            by_offset, _ = best(client, "%s&page=%d" % (base, PAGES // 2 + 1), 3)
            by_offset_late, _ = best(client, "%s&page=%d" % (base, PAGES - 1), 3)
            print("%-9s first %5.1f  middle %5.1f  next %5.1f  previous %5.1f  last %6.1f  before last %5.1f  |  by "
                  "OFFSET: middle %6.1f  before last %6.1f" % (sort, first, middle, following, preceding, last,
                                                                before_last, by_offset, by_offset_late), flush=True)
    finally:
        site.close()


if __name__ == "__main__":
    main()
