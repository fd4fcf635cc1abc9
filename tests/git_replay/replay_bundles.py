"""The bundles the history replays run over, found beside the checkout, or
the reason they are skipped (exit status 77)."""
import os, shutil

SKIP = 77
NAMES = ("ninja.bundle", "cJSON.bundle")


def default_repos():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(here, "..", "..", "..", "shared", "repos")


def bundles_or_skip(repos, git_use):
    """The bundles present in repos; None after printing why the replay is
    skipped (no bundle, or no git, which git_use says the replay needs for)."""
    bundles = [os.path.join(repos, b) for b in NAMES if os.path.exists(os.path.join(repos, b))]
    if not bundles:
        print("skipped: no git bundle in %s (the replay needs ninja.bundle or cJSON.bundle)" % repos)
        return None
    if not shutil.which("git"):
        print("skipped: git is not installed (it makes %s)" % git_use)
        return None
    return bundles
