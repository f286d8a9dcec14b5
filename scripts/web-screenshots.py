#!/usr/bin/env python3
"""Pictures of the administration web page for the README, at desktop and phone widths.

Serves the page with kvweb-demo (a fake service, on loopback) and photographs it with headless
chromium at 1366 and 390 pixels wide: docs/screenshots/web-login.png, web-desktop.png,
web-history.png, web-phone.png, web-history-phone.png.
  scripts/web-screenshots.py [--demo build/bin/kvweb-demo] [--out docs/screenshots]
"""
import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
import browser_test as bt  # noqa: E402  (re-executes under Debian's python3 when needed)
from selenium.webdriver.common.by import By  # noqa: E402


def full_page(driver, path, width):
    """A picture of the whole page at this width, however long it is."""
    driver.set_window_size(width, 800)
    time.sleep(0.6)  # the charts are drawn again for the new width
    height = driver.execute_script('return document.documentElement.scrollHeight')
    driver.set_window_size(width, min(max(height, 600), 4000))
    time.sleep(0.3)
    driver.save_screenshot(path)
    print('wrote', path)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--demo', default=os.path.join(ROOT, os.environ.get('KV_BUILD_DIR', 'build'), 'bin', 'kvweb-demo'))
    parser.add_argument('--out', default=os.path.join(ROOT, 'docs', 'screenshots'))
    args = parser.parse_args()
    paths = bt.find_browser()
    if paths is None:
        print('chromium, chromedriver or python3-selenium is missing', file=sys.stderr)
        return 1
    process, url, home = bt.start_demo(args.demo, bt.PASSWORD)
    driver = bt.make_driver(paths)
    try:
        driver.set_window_size(1366, 768)
        driver.get(url)
        bt.wait(driver, lambda d: d.find_elements(By.ID, 'password'), 'the login form')
        driver.save_screenshot(os.path.join(args.out, 'web-login.png'))
        bt.login(driver, url, bt.PASSWORD)
        bt.wait(driver, lambda d: bt.HOSTILE in bt.host_cells(d), 'the pools')
        full_page(driver, os.path.join(args.out, 'web-desktop.png'), 1366)
        full_page(driver, os.path.join(args.out, 'web-phone.png'), 390)
        driver.find_element(By.ID, 'tab-button-history').click()
        bt.wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, '#event-table tbody tr'), 'the history')
        bt.wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, '#refusal-chart svg'), 'the charts')
        full_page(driver, os.path.join(args.out, 'web-history.png'), 1366)
        full_page(driver, os.path.join(args.out, 'web-history-phone.png'), 390)
        return 0
    finally:
        driver.quit()
        bt.stop_demo(process, home)


if __name__ == '__main__':
    sys.exit(main())
