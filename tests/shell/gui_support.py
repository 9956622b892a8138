"""What the window tests, the end-to-end tests and the benchmarks share: xdotool, finding a visible
window by its title, waiting with a deadline, and a free loopback port. Only the standard library
is used; scripts put this folder on sys.path and import it."""

import socket
import subprocess
import time


def xdotool(*args):
    """What xdotool printed. Its exit status is not looked at: `search` ends with 1 while nothing
    matches yet, which to a poll means "not yet", never a failure."""
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True,
                          text=True).stdout.strip()


def visible_windows(title):
    """The ids of the visible windows titled exactly `title` (GTK keeps hidden windows too)."""
    return xdotool("search", "--onlyvisible", "--name", f"^{title}$").split()


def wait_until(condition, timeout, what, interval=0.05):
    """Calls `condition` until it returns something true, which is returned; after `timeout`
    seconds fails with an AssertionError that names `what` was waited for."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def find_window(title, timeout=30):
    """The id of the first visible window titled exactly `title`, once there is one."""
    return wait_until(lambda: (visible_windows(title) or [None])[0], timeout,
                      f"a visible window named {title!r}")


def free_port():
    """A loopback TCP port that nothing listens on at the moment of asking."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def accepts_connections(port):
    """Whether something listens on the loopback `port` now."""
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0
