"""Charts of the sensitivity analysis of an ensemble, each a matplotlib
Figure of its own: the Sobol indices of the metrics as bars, the Morris
screening as a scatter, the indices of every year as lines; and the section
they make on the ensemble's page (Results/Plots/index.html)."""

import html
import math
import re
from pathlib import Path

import numpy as np

from ..sensitivity import estimators as sensitivity
from .ensemble import _figure

SECTION_START = "<!-- sensitivity -->"
SECTION_END = "<!-- /sensitivity -->"
# The charts go into Results/Plots/sensitivity/, with the section of
# index.html that shows them, so that a redraw of the other charts
# (`depletion-ensemble plot`) can put the section back.
CHART_FOLDER = "sensitivity"
SECTION_FILE = "section.html"


def _colours(k):
    import matplotlib

    cmap = matplotlib.colormaps["tab10" if k <= 10 else "tab20"]
    return [cmap(i % cmap.N) for i in range(k)]


def _panel_grid(count, width=4.6, height=None):
    cols = min(count, 4 if count > 6 else 3 if count > 2 else count)
    rows = math.ceil(count / cols)
    fig, axes = _figure(width * cols, (height or 3.2) * rows + 1.0, rows, cols)
    for ax in axes.flat[count:]:
        ax.set_visible(False)
    return fig, list(axes.flat[:count]), cols


# A chart shows at most this many factors (the largest by their index; the
# tables hold them all), so that thousands of factors make a readable chart
# of bounded size.
MOST_FACTORS = 30
MOST_LINES = 12


def _top(factors, panels, score, arrays, most):
    """The `most` factors of the largest score (over the panels) and the
    panels cut to them: (factors, panels, note for the title)."""
    if len(factors) <= most:
        return factors, panels, ""
    with np.errstate(invalid="ignore"):
        best = np.nanmax(np.vstack([np.abs(np.asarray(score(p), dtype=float)).reshape(len(factors), -1)
                                    .max(axis=1) for p in panels]), axis=0)
    keep = np.sort(np.argsort(-np.nan_to_num(best, nan=-1.0), kind="stable")[:most])
    cut = [tuple(np.asarray(v)[keep] if i in arrays else v for i, v in enumerate(p)) for p in panels]
    return [factors[i] for i in keep], cut, " (the %d of %d factors with the largest index)" % (
        most, len(factors))


def sobol_bars(title, panels, factors):
    """panels: list of (panel title, S1, S1_lo, S1_hi, ST, ST_lo, ST_hi,
    reason) with arrays over the factors. Horizontal bars, S1 and ST per factor, with the
    interval as an error bar; hatched where the interval is wider than WIDE."""
    from matplotlib.patches import Patch

    factors, panels, note = _top(factors, panels, lambda p: p[4], {1, 2, 3, 4, 5, 6, 7},
                                 MOST_FACTORS)
    title = _plain(title + note)
    factors = [_plain(f) for f in factors]

    k = len(factors)
    fig, axes, cols = _panel_grid(len(panels), width=4.8, height=0.45 * k + 1.2)
    y = np.arange(k)
    colours = {"S1": "#4477aa", "ST": "#ee6677"}
    any_wide = False
    for n, (ax, (name, *v)) in enumerate(zip(axes, panels)):
        reason = v.pop()
        if not np.isfinite(np.r_[v[0], v[3]]).any():
            ax.text(0.5, 0.5, "not computed:\n" + _wrap(reason[0]), transform=ax.transAxes,
                    ha="center", va="center", fontsize=8, color="dimgrey")
        for offset, key, est, lo, hi in ((-0.2, "S1", v[0], v[1], v[2]),
                                         (0.2, "ST", v[3], v[4], v[5])):
            ok = np.isfinite(est)
            wide = ok & (hi - lo > sensitivity.WIDE)
            any_wide |= bool(wide.any())
            err = np.vstack([np.clip(est - lo, 0, None), np.clip(hi - est, 0, None)])
            ax.barh(y[ok] + offset, est[ok], height=0.38, color=colours[key],
                    hatch=None, edgecolor="white", linewidth=0)
            if wide.any():
                ax.barh(y[wide] + offset, est[wide], height=0.38, color="none",
                        edgecolor="black", hatch="///", linewidth=0)
            ax.errorbar(est[ok], y[ok] + offset, xerr=err[:, ok], fmt="none",
                        ecolor="black", elinewidth=0.9, capsize=2)
            if ok.any():
                for i in np.flatnonzero(~ok):
                    ax.text(0.01, y[i] + offset, "n/a", va="center", fontsize=7, color="grey")
        ax.set_yticks(y)
        ax.set_ylim(k - 0.5, -0.5)
        ax.set_yticklabels(factors if n % cols == 0 else [""] * k, fontsize=8)
        ax.axvline(0, color="grey", linewidth=0.6)
        high = np.nanmax(np.r_[v[2], v[5], 1.0])
        low = np.nanmin(np.r_[v[1], v[4], 0.0])
        ax.set_xlim(min(-0.05, low - 0.02), max(1.0, high) + 0.02)
        ax.set_title(name, fontsize=9)
        ax.tick_params(axis="x", labelsize=8)
        ax.grid(axis="x", color="#dddddd", linewidth=0.5)
        ax.set_axisbelow(True)
    handles = [Patch(color=colours["S1"], label="S1 first order"),
               Patch(color=colours["ST"], label="ST total")]
    if any_wide:
        handles.append(Patch(facecolor="white", edgecolor="black", hatch="///",
                             label="interval wider than %g" % sensitivity.WIDE))
    fig.legend(handles=handles, loc="upper right", ncol=len(handles), fontsize=8, frameon=False)
    fig.suptitle(_wrap(title, max(40, int(fig.get_figwidth() * 13))), x=0.01, ha="left",
                 fontsize=10)
    fig.tight_layout(rect=(0, 0, 1, 0.95))
    return fig


def _wrap(text, width=40):
    import textwrap
    return "\n".join(textwrap.wrap(text, width))


def morris_scatter(title, panels, factors):
    """panels: (title, mu*, lo, hi, sigma) over the factors: mu* against sigma,
    mu*'s interval as a horizontal bar, the line sigma = mu* dashed."""
    factors, panels, note = _top(factors, panels, lambda p: p[1], {1, 2, 3, 4}, MOST_FACTORS)
    title = _plain(title + note)
    factors = [_plain(f) for f in factors]
    k = len(factors)
    colours = _colours(k)
    fig, axes, _ = _panel_grid(len(panels), width=4.6, height=3.6)
    for ax, (name, mu_star, lo, hi, sigma) in zip(axes, panels):
        ok = np.isfinite(mu_star) & np.isfinite(sigma)
        top = np.nanmax(np.r_[hi[ok], sigma[ok], 0.0])
        top = top if top > 0 else 1.0
        largest = np.nanmax(np.r_[mu_star[ok], 0.0])
        for i in np.flatnonzero(ok):
            wide = hi[i] - lo[i] > sensitivity.WIDE * largest
            ax.errorbar(mu_star[i], sigma[i],
                        xerr=[[max(mu_star[i] - lo[i], 0)], [max(hi[i] - mu_star[i], 0)]],
                        fmt="o", color=colours[i], ecolor=colours[i], elinewidth=1,
                        capsize=2, markersize=5)
        # One label per point: factors at the same place (dummies at 0, 0)
        # share it.
        places = {}
        for i in np.flatnonzero(ok):
            wide = largest > 0 and hi[i] - lo[i] > sensitivity.WIDE * largest
            places.setdefault((mu_star[i], sigma[i]), []).append(
                factors[i] + (" (wide)" if wide else ""))
        for (x, y), names in places.items():
            ax.annotate(", ".join(names), (x, y), textcoords="offset points", xytext=(4, 4),
                        fontsize=7, color="black" if len(names) > 1 else
                        colours[factors.index(names[0].replace(" (wide)", ""))])
        ax.plot([0, top * 1.1], [0, top * 1.1], linestyle="--", color="grey", linewidth=0.7)
        ax.set_xlim(-0.03 * top, top * 1.15)
        ax.set_ylim(-0.03 * top, top * 1.15)
        ax.set_xlabel("mu* (mean |elementary effect|)", fontsize=8)
        ax.set_ylabel("sigma", fontsize=8)
        ax.set_title(name, fontsize=9)
        ax.tick_params(labelsize=7)
        missing = [factors[i] for i in np.flatnonzero(~ok)]
        if missing:
            ax.text(0.02, 0.97, "n/a: " + ", ".join(missing), transform=ax.transAxes,
                    va="top", fontsize=7, color="grey")
    fig.suptitle(_wrap(title, max(40, int(fig.get_figwidth() * 13))), x=0.01, ha="left",
                 fontsize=10)
    fig.tight_layout(rect=(0, 0, 1, 0.95))
    return fig


def index_lines(title, years, panels, factors, span=None, wide_relative=False):
    """panels: (title, index name, est (k, years), lo, hi): one line per factor
    over the years with its interval as a light band; dotted where the interval
    is wider than WIDE (relative to the largest value of the year for mu*).
    span: (first, last) year shown."""
    from matplotlib.lines import Line2D

    factors, panels, note = _top(factors, panels, lambda p: p[2], {2, 3, 4}, MOST_LINES)
    title = _plain(title + note)
    factors = [_plain(f) for f in factors]

    k = len(factors)
    colours = _colours(k)
    cols = 2 if len(panels) > 1 and len(panels) % 2 == 0 else 1
    rows = math.ceil(len(panels) / cols)
    fig, axes = _figure(6.4 * cols, 2.9 * rows + 1.3, rows, cols, sharex=True)
    years = np.asarray(years)
    first, last = span or (int(years[0]), int(years[-1]))
    shown = (years >= first) & (years <= last)
    years = years[shown]
    for ax, (name, ylabel, est, lo, hi) in zip(axes.flat, panels):
        est, lo, hi = est[:, shown], lo[:, shown], hi[:, shown]
        if wide_relative:
            scale = np.nanmax(np.where(np.isnan(est), -np.inf, est), axis=0)
            wide = (hi - lo) > sensitivity.WIDE * scale
        else:
            wide = (hi - lo) > sensitivity.WIDE
        for i in range(k):
            ax.fill_between(years, lo[i], hi[i], color=colours[i], alpha=0.08, linewidth=0)
            narrow = np.where(wide[i], np.nan, est[i])
            ax.plot(years, narrow, color=colours[i], linewidth=1.4)
            # The wide stretches dotted, joined to the narrow ones.
            broad = np.where(wide[i] | np.r_[wide[i][1:], False] | np.r_[False, wide[i][:-1]],
                             est[i], np.nan)
            ax.plot(years, broad, color=colours[i], linewidth=1.5, linestyle=":")
        ax.set_title(name, fontsize=9)
        ax.set_ylabel(ylabel, fontsize=8)
        if not wide_relative:
            ax.set_ylim(-0.05, 1.05)
        ax.grid(color="#e5e5e5", linewidth=0.5)
        ax.tick_params(labelsize=7)
    for ax in axes.flat[len(panels):]:
        ax.set_visible(False)
    handles = [Line2D([], [], color=colours[i], label=factors[i]) for i in range(k)]
    handles.append(Line2D([], [], color="black", linestyle=":", label="interval wide"))
    # Title (two lines), legend, then the panels: margins in inches.
    height = fig.get_figheight()
    fig.suptitle(title, fontsize=10, y=1 - 0.08 / height, va="top")
    fig.legend(handles=handles, loc="upper center", ncol=min(len(handles), 4), fontsize=8,
               frameon=False, bbox_to_anchor=(0.5, 1 - 0.5 / height))
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.62 / height))
    return fig


def _plain(text):
    """A name drawn as plain text: '$' would start mathematical text."""
    return str(text).replace("$", r"\$")


def slug(text):
    return re.sub(r"[^A-Za-z0-9]+", "-", text).strip("-").lower() or "output"


def section_html(start_mark, end_mark, title, summary, tables, figures):
    """A section of an ensemble's index.html between its markers: a heading,
    a summary, links to its tables (paths) and its figures ((path, caption))."""
    parts = [start_mark, "<h2>%s</h2>" % html.escape(title), "<p>%s</p>" % html.escape(summary),
             "<p>Tables: %s.</p>" % ", ".join('<a href="%s">%s</a>' % (html.escape(t),
                                                                        html.escape(Path(t).name))
                                              for t in tables)]
    for name, caption in figures:
        parts.append('<figure><img src="%s" alt="%s"><figcaption>%s</figcaption></figure>'
                     % (html.escape(name), html.escape(caption), html.escape(caption)))
    parts.append(end_mark)
    return "\n".join(parts) + "\n"


def index_section(charts, summary):
    """The sensitivity section of index.html (charts: list of (title, path))."""
    return section_html(SECTION_START, SECTION_END, "Sensitivity", summary,
                        ["../sensitivity.csv", "../sensitivity_years.csv"],
                        [(name, title) for title, name in charts])


def insert_section(index, section):
    """Puts the section into index.html, replacing the one an earlier analysis
    left there."""
    insert_between(index, section, SECTION_START, SECTION_END)


def insert_between(index, section, start_mark, end_mark):
    """Puts `section` into the ensemble's index.html between its markers,
    replacing what an earlier one left there (before </body> the first
    time); the page is written whole."""
    from ..ensemble.store import write_whole

    index = Path(index)
    text = index.read_text() if index.exists() else \
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>ensemble</title></head>" \
        "\n<body>\n</body></html>\n"
    start, end = text.find(start_mark), text.find(end_mark)
    if start >= 0 and end > start:
        text = text[:start] + section + text[end + len(end_mark):].lstrip("\n")
    elif "</body>" in text:
        at = text.rfind("</body>")
        text = text[:at] + section + text[at:]
    else:
        text += section
    write_whole(index, text)


def restore_section(ensemble):
    """After the other charts were redrawn: the sensitivity section again."""
    plots = Path(ensemble) / "Results" / "Plots"
    saved = plots / CHART_FOLDER / SECTION_FILE
    if saved.exists():
        insert_section(plots / "index.html", saved.read_text())
