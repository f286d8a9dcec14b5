#!/usr/bin/env python3
"""Accessibility of every state of the administration web page, checked by axe-core.

Serves the page with kvweb-demo (a fake service with requesting, connected, stale and folded
rows, a full and an over product, a pool being removed and alerts), then in headless chromium at
a laptop (1366x768) and a phone (390x844) size injects axe-core into each state of the page and
fails on any violation: the login page (empty and after a wrong password), the pools (as loaded,
searched, with every request shown, a pool collapsed, after a hint), the release dialog, and
every tab the page has (found by role=tab), the history with its chart tables opened.
Exit status: 0 passed, 1 failed, 77 skipped (no chromium, chromedriver or selenium here).
  axe_test.py --demo build/bin/kvweb-demo [--axe tests/web/node_modules/axe-core/axe.min.js]
"""
import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# Importing it re-runs this script under Debian's interpreter when selenium is missing here.
import browser_test as page  # noqa: E402

By = getattr(page, 'By', None)  # None only where the browser test is skipped
SIZES = [(1366, 768), (390, 844)]
DEFAULT_AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'node_modules', 'axe-core', 'axe.min.js')


class Checker:
    """Runs axe-core in the page's current state and keeps what it found."""

    def __init__(self, driver, axe_source, size):
        self.driver = driver
        self.axe_source = axe_source
        self.size = size
        self.failures = []
        self.states = 0

    def check(self, state):
        # Animations and the last poll settle first; axe runs on the page as it stands.
        time.sleep(0.3)
        if not self.driver.execute_script('return typeof window.axe === "object"'):
            self.driver.execute_script(self.axe_source)
        violations = self.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            axe.run(document, {resultTypes: ['violations']})
              .then((result) => done(result.violations.map((v) => ({
                 id: v.id, impact: v.impact, help: v.help,
                 nodes: v.nodes.slice(0, 5).map((n) => n.target.join(' ') + ': ' + n.failureSummary)}))))
              .catch((error) => done([{id: 'axe-error', impact: 'critical', help: String(error), nodes: []}]));
        ''')
        self.states += 1
        where = '%dx%d %s' % (self.size[0], self.size[1], state)
        for violation in violations:
            self.failures.append('%s: %s (%s) %s\n      %s' % (
                where, violation['id'], violation['impact'], violation['help'], '\n      '.join(violation['nodes'])))
        print('%-40s %d violation(s)' % (where, len(violations)))


def wait_rows(driver):
    page.wait(driver, lambda d: page.HOSTILE in page.host_cells(d), 'the pools with their rows')
    page.wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, '#pools tr.requesting'), 'a requesting row')
    page.wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, '#pools tr.connected'), 'a connected row')


def check_login(driver, url, checker):
    driver.get(url)
    page.wait(driver, lambda d: d.find_elements(By.ID, 'password'), 'the login form')
    checker.check('login')
    page.login(driver, url, 'not the password')
    page.wait(driver, lambda d: '密码错误' in d.find_element(By.ID, 'login-message').text, 'the wrong-password message')
    checker.check('login, wrong password')


def check_pools(driver, checker):
    wait_rows(driver)
    checker.check('pools')

    search = driver.find_element(By.ID, 'station-search')
    search.send_keys('财务')
    page.wait(driver, lambda d: '找到' in d.find_element(By.ID, 'search-result').text, 'the search result')
    checker.check('pools, searched')
    search.clear()
    search.send_keys(' ')  # the input event of clear() does not fire everywhere
    search.clear()

    driver.find_element(By.ID, 'show-all-requests').click()
    checker.check('pools, every request shown')
    driver.find_element(By.ID, 'show-all-requests').click()

    toggle = driver.find_element(By.CSS_SELECTOR, 'section.pool[data-pool="P02"] .pool-toggle')
    toggle.click()
    page.wait(driver, lambda d: toggle.get_attribute('aria-expanded') == 'false', 'P02 collapsed')
    checker.check('pools, one collapsed')
    toggle.click()

    card = driver.find_element(By.CSS_SELECTOR, 'section.pool[data-pool="P01"]')
    card.find_element(By.CSS_SELECTOR, 'input.hint-text').send_keys('请保存文件')
    card.find_element(By.CSS_SELECTOR, 'button.hint-send').click()
    page.wait(driver, lambda d: card.find_element(By.CSS_SELECTOR, '.hint-result').text != '', 'the hint reply')
    checker.check('pools, hint sent')

    card.find_element(By.CSS_SELECTOR, 'button.release').click()
    dialog = driver.find_element(By.ID, 'confirm-dialog')
    page.wait(driver, lambda d: dialog.is_displayed(), 'the release dialog')
    checker.check('release dialog')
    driver.find_element(By.ID, 'confirm-cancel').click()
    page.wait(driver, lambda d: not dialog.is_displayed(), 'the dialog to close')


def check_tabs(driver, checker):
    names = [tab.get_attribute('id') for tab in driver.find_elements(By.CSS_SELECTOR, '[role="tab"]')]
    assert len(names) >= 2, 'the page has no tabs: %r' % names
    for name in names[1:]:
        driver.find_element(By.ID, name).click()
        panel_id = driver.find_element(By.ID, name).get_attribute('aria-controls')
        page.wait(driver, lambda d: d.find_element(By.ID, panel_id).is_displayed(), 'the panel of ' + name)
        if panel_id == 'tab-history':
            page.wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, '#usage-chart svg'), 'the usage charts')
            page.wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, '#refusal-chart svg'), 'the refusal chart')
            page.wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, '#event-table tbody tr'), 'the events')
            checker.check('history')
            for summary in driver.find_elements(By.CSS_SELECTOR, '#tab-history details.chart-table summary'):
                driver.execute_script('arguments[0].click()', summary)
            checker.check('history, chart tables open')
        else:
            time.sleep(1.5)  # the panel's own script loads what it shows
            checker.check(panel_id)
    driver.find_element(By.ID, names[0]).click()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--demo', required=True, help='the kvweb-demo program')
    parser.add_argument('--axe', default=DEFAULT_AXE, help='axe.min.js of the axe-core package')
    args = parser.parse_args()

    paths = page.find_browser()
    if paths is None:
        print('SKIP: chromium, chromedriver or python3-selenium is not installed')
        return page.SKIP
    if not os.path.exists(args.axe):
        print('FAIL: %s is missing: run scripts/install-deps.sh (it installs axe-core with npm)' % args.axe,
              file=sys.stderr)
        return 1
    with open(args.axe, encoding='utf-8') as f:
        axe_source = f.read()

    process, url, home = page.start_demo(args.demo, page.PASSWORD)
    failures = []
    states = 0
    try:
        for size in SIZES:
            driver = page.make_driver(paths, *size)
            checker = Checker(driver, axe_source, size)
            try:
                check_login(driver, url, checker)
                page.login(driver, url, page.PASSWORD)
                check_pools(driver, checker)
                check_tabs(driver, checker)
            except Exception as error:  # a state that could not be reached is a failure too
                checker.failures.append('%dx%d: %s' % (size[0], size[1], error))
                shot = os.path.join(tempfile.gettempdir(), 'kvweb-axe-failure-%d.png' % size[0])
                driver.save_screenshot(shot)
                print('screenshot of the failure:', shot, file=sys.stderr)
            finally:
                driver.quit()
            failures += checker.failures
            states += checker.states
    finally:
        page.stop_demo(process, home)
    if failures:
        print('FAIL: axe-core found violations:\n  ' + '\n  '.join(failures), file=sys.stderr)
        return 1
    print('axe-core: no violation in %d states of the page' % states)
    return 0


if __name__ == '__main__':
    sys.exit(main())
