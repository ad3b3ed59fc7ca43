"""Charts of scenario discovery and policy robustness, as matplotlib Figures.

Every function returns a new matplotlib.figure.Figure, made without pyplot,
so nothing is left open in pyplot's global state; save one with
fig.savefig(path). Names are drawn as plain text (a "$" in a factor name is
not taken for mathematics), and charts of many factors or policies show the
first max_factors / max_policies of them so that a chart stays readable.
"""

import matplotlib
import matplotlib.colors
import numpy as np
import pandas as pd
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.patches import Rectangle

from . import _data
from ._data import DiscoveryError

_TRUE = "#d7301f"   # samples meeting the condition
_FALSE = "#9e9e9e"  # the others
_BOX = "#08519c"
_t = _data.plain_text


def _figure(width, height):
    """A new Figure on its own Agg canvas (drawable, and never in pyplot)."""
    fig = Figure(figsize=(width, height), layout="constrained")
    FigureCanvasAgg(fig)
    return fig


def _fmt(value):
    return "%.4g" % value


def tradeoff(result, selected=None):
    """The peeling trajectory of a PrimResult: density against coverage, one
    point a box, coloured by the number of factors it restricts; the selected
    box (default result.selected) is ringed and labelled."""
    t = result.peeling_trajectory
    box = result._box(selected)
    fig = _figure(6.4, 5.0)
    ax = fig.add_subplot()
    dims = np.sort(t["res_dim"].unique())
    bounds = np.append(dims - 0.5, dims[-1] + 0.5)
    cmap = matplotlib.colormaps["viridis"].resampled(max(len(dims), 2))
    norm = matplotlib.colors.BoundaryNorm(bounds, cmap.N)
    points = ax.scatter(t["coverage"], t["density"], c=t["res_dim"], cmap=cmap, norm=norm,
                        s=22, edgecolors="none", zorder=2)
    bar = fig.colorbar(points, ax=ax, ticks=dims)
    bar.set_label("restricted factors")
    row = t.iloc[box]
    ax.scatter([row["coverage"]], [row["density"]], s=160, facecolors="none",
               edgecolors="black", linewidths=1.6, zorder=3)
    ax.annotate("box %d\ncoverage %.3f\ndensity %.3f\n%d restricted"
                % (box, row["coverage"], row["density"], row["res_dim"]),
                (row["coverage"], row["density"]), xytext=(-12, -14),
                textcoords="offset points", ha="right", va="top", fontsize=8,
                bbox={"boxstyle": "round", "fc": "white", "ec": "0.6"})
    ax.set_xlim(0, 1.04)
    ax.set_ylim(0, 1.04)
    ax.set_xlabel("coverage (share of the condition's samples in the box)")
    ax.set_ylabel("density (share of the box's samples meeting it)")
    ax.set_title("PRIM peeling trajectory")
    ax.grid(alpha=0.3, zorder=0)
    return fig


def box_limits(result, i=None, max_factors=25):
    """The limits of box i (default: the selected box) against the range of
    each factor it restricts: each factor's range drawn from 0 to 1, the box's
    interval (or kept categories) on it, the limits' values at the ends and
    the quasi-p-values beside the name. With more than max_factors restricted
    factors the ones with the smallest quasi-p-values are drawn."""
    box = result._box(i)
    table = result.limits(box)
    full = result.limits(0, all_factors=True)
    row = result.peeling_trajectory.iloc[box]
    hidden = 0
    if len(table) > max_factors:
        best = table[["qp_min", "qp_max"]].min(axis=1).sort_values(kind="stable")
        keep = set(best.index[:max_factors])
        hidden = len(table) - max_factors
        table = table[[f in keep for f in table.index]]
    n = max(len(table), 1)
    fig = _figure(7.5, 1.3 + 0.55 * n)
    ax = fig.add_subplot()
    labels = []
    for y, (factor, lim) in enumerate(table.iloc[::-1].iterrows()):
        ax.add_patch(Rectangle((0, y - 0.3), 1, 0.6, fc="0.92", ec="0.75", lw=0.6))
        cats = lim.get("categories") if "categories" in table.columns else None
        qps = ", ".join("%.2g" % q for q in (lim["qp_min"], lim["qp_max"]) if not np.isnan(q))
        if cats is not None and not (isinstance(cats, float) and np.isnan(cats)):
            allowed = full.loc[factor, "categories"]
            labels.append("%s\n%d categories; qp %s" % (_t(factor), len(allowed), qps))
            ax.add_patch(Rectangle((0, y - 0.3), 1, 0.6, fc="#c6dbef", ec=_BOX, lw=0.8))
            ax.text(0.5, y, _t("keeps " + ", ".join(map(str, cats))), ha="center",
                    va="center", fontsize=8)
            continue
        low, high = full.loc[factor, "min"], full.loc[factor, "max"]
        labels.append("%s\nrange %s to %s; qp %s" % (_t(factor), _fmt(low), _fmt(high), qps))
        span = (high - low) or 1.0
        a, b = (lim["min"] - low) / span, (lim["max"] - low) / span
        ax.add_patch(Rectangle((a, y - 0.3), b - a, 0.6, fc="#c6dbef", ec=_BOX, lw=0.8))
        for value, at, qp in ((lim["min"], a, lim["qp_min"]), (lim["max"], b, lim["qp_max"])):
            if not np.isnan(qp):  # a side the box restricts
                ax.text(at, y + 0.34, _fmt(value), ha="center", va="bottom", fontsize=7)
    ax.set_yticks(range(len(table)), labels[:len(table)] if labels else [])
    ax.set_ylim(-0.7, n - 0.2)
    ax.set_xlim(-0.04, 1.04)
    ax.set_xticks([0, 1], ["factor min", "factor max"])
    for side in ("top", "right", "left"):
        ax.spines[side].set_visible(False)
    title = "box %d: coverage %.3f, density %.3f, %d restricted" % (
        box, row["coverage"], row["density"], row["res_dim"])
    if hidden:
        title += " (%d more not drawn)" % hidden
    if len(table) == 0:
        ax.text(0.5, 0, "box %d restricts no factor" % box, ha="center", va="center")
    ax.set_title(title, fontsize=10)
    return fig


def tree(tree_result, max_depth=4):
    """The classification tree of a TreeResult, its first max_depth levels."""
    from sklearn.tree import plot_tree

    model = tree_result.model
    depth = min(model.get_depth(), max_depth)
    leaves = min(2 ** depth, model.get_n_leaves())
    fig = _figure(min(max(1.6 * leaves, 6.0), 20.0), min(1.9 * (depth + 1), 12.0))
    ax = fig.add_subplot()
    plot_tree(model, feature_names=[_t(c) for c in tree_result.columns],
              class_names=["false", "true"], filled=True, impurity=False, proportion=False,
              max_depth=max_depth, ax=ax, fontsize=8, rounded=True)
    ax.set_title("classification tree (value = [false, true] samples)")
    return fig


def feature_scores(scores, max_factors=30):
    """A bar per factor of a feature_scores() Series, highest on top."""
    scores = scores.sort_values(ascending=False, kind="stable")
    hidden = max(len(scores) - max_factors, 0)
    scores = scores.iloc[:max_factors]
    fig = _figure(6.4, 1.2 + 0.32 * len(scores))
    ax = fig.add_subplot()
    ax.barh(range(len(scores)), scores.to_numpy()[::-1], color=_BOX)
    ax.set_yticks(range(len(scores)), [_t(f) for f in scores.index[::-1]])
    ax.set_xlabel("feature score (mean decrease in impurity, sums to 1)")
    ax.set_title("feature scores" + (" (%d more not drawn)" % hidden if hidden else ""))
    ax.grid(axis="x", alpha=0.3)
    return fig


def _axis_values(column):
    """(numbers to plot, tick positions, tick labels or None) for a factor."""
    if isinstance(column.dtype, pd.CategoricalDtype):
        codes = column.cat.codes.to_numpy(dtype=np.float64)
        jitter = np.random.default_rng(1).uniform(-0.3, 0.3, len(codes))
        cats = list(column.cat.categories)
        return codes + jitter, list(range(len(cats))), [_t(c) for c in cats]
    return column.to_numpy(dtype=np.float64), None, None


def _box_span(result, box, factor):
    """(low, high) on the plotted axis of factor, or a list of category codes."""
    lims = result.box_limits(box)
    bound = lims[factor]
    column = result.x[factor]
    if isinstance(bound, frozenset):
        cats = list(column.cat.categories)
        return [cats.index(c) for c in bound if c in cats]
    return bound


def pairs_scatter(result, i=None, factors=None, max_factors=5, max_points=4000, seed=0):
    """Pairwise scatter of the samples of a PrimResult over the factors box i
    (default: the selected box) restricts (or the given factors), coloured by
    the condition, with the box drawn; histograms of each factor on the
    diagonal. At most max_factors factors and max_points samples (a fixed
    random draw) are drawn."""
    box = result._box(i)
    if factors is None:
        factors = result.restricted(box)
        for f in result.factors:  # at least two axes
            if len(factors) >= 2:
                break
            if f not in factors:
                factors.append(f)
    factors = list(factors)
    unknown = [f for f in factors if f not in result.x.columns]
    if unknown:
        raise DiscoveryError("no factor %s (the factors are %s)"
                             % (", ".join(map(repr, unknown)), ", ".join(result.factors)))
    factors = factors[:max_factors]
    k = len(factors)
    x, y = result.x, result.y
    rows = np.arange(len(x))
    if len(rows) > max_points:
        rows = np.sort(np.random.default_rng(seed).choice(len(x), max_points, replace=False))
    fig = _figure(max(2.3 * k, 5.0), max(2.3 * k, 5.0))
    axes = fig.subplots(k, k, squeeze=False)
    values = {f: _axis_values(x[f]) for f in factors}
    for r, fy in enumerate(factors):
        for c, fx in enumerate(factors):
            ax = axes[r][c]
            vx, ticks_x, labels_x = values[fx]
            if c > r:
                ax.set_visible(False)
                continue
            if r == c:
                ax.hist([vx[~y], vx[y]], bins=20, color=[_FALSE, _TRUE], histtype="stepfilled",
                        alpha=0.55, density=True)
                span = _box_span(result, box, fx)
                if not isinstance(span, list):
                    ax.axvline(span[0], color=_BOX, lw=1)
                    ax.axvline(span[1], color=_BOX, lw=1)
                ax.set_yticks([])
            else:
                vy = values[fy][0]
                sel_f, sel_t = rows[~y[rows]], rows[y[rows]]
                ax.scatter(vx[sel_f], vy[sel_f], s=3, color=_FALSE, alpha=0.5, lw=0)
                ax.scatter(vx[sel_t], vy[sel_t], s=3, color=_TRUE, alpha=0.7, lw=0)
                sx, sy = _box_span(result, box, fx), _box_span(result, box, fy)
                for ox in (sx if isinstance(sx, list) else [None]):
                    for oy in (sy if isinstance(sy, list) else [None]):
                        x0, x1 = (ox - 0.4, ox + 0.4) if ox is not None else sx
                        y0, y1 = (oy - 0.4, oy + 0.4) if oy is not None else sy
                        ax.add_patch(Rectangle((x0, y0), x1 - x0, y1 - y0, fill=False,
                                               ec=_BOX, lw=1.4))
                if values[fy][1] is not None:
                    ax.set_yticks(values[fy][1], values[fy][2])
            if ticks_x is not None:
                ax.set_xticks(ticks_x, labels_x)
            ax.tick_params(labelsize=7)
            if r == k - 1:
                ax.set_xlabel(_t(fx), fontsize=8)
            if c == 0 and r > 0:
                ax.set_ylabel(_t(fy), fontsize=8)
    axes[0][0].set_title(_t(factors[0]), fontsize=8)
    fig.suptitle("box %d (blue) over the samples meeting the condition (red)\n"
                 "and the others (grey)" % box, fontsize=9)
    return fig


def policy_comparison(rb, objective=None, max_policies=30):
    """The policies of a Robustness, most robust on top: the share of
    scenarios meeting the goal (if there is one) and the distribution of the
    regret on an objective (default: the first) over the scenarios (box from
    the 25th to the 75th percentile, whiskers 5th to 95th, a dot for the
    maximum)."""
    ranking = rb.ranking[:max_policies]
    hidden = len(rb.ranking) - len(ranking)
    if objective is None and rb.regret:
        objective = next(iter(rb.regret))
    if objective is not None and objective not in rb.regret:
        raise DiscoveryError("no objective %r (the objectives are %s)"
                             % (objective, ", ".join(rb.regret) or "none"))
    panels = (["goal"] if rb.meets is not None else []) + (["regret"] if objective else [])
    n = len(ranking)
    fig = _figure(4.2 * len(panels) + 1.5, 1.3 + 0.38 * n)
    axes = fig.subplots(1, len(panels), squeeze=False, sharey=True)[0]
    labels = ["%d. %s" % (rb.table.loc[p, "rank"], _t(p)) for p in ranking][::-1]
    for ax, panel in zip(axes, panels):
        if panel == "goal":
            share = rb.table.loc[ranking, "satisficing"].to_numpy()[::-1]
            ax.barh(range(n), share, color=_BOX)
            for yy, s in enumerate(share):
                ax.text(min(s + 0.01, 0.88), yy, "%.0f%%" % (100 * s), va="center", fontsize=8)
            ax.set_xlim(0, 1)
            ax.set_xlabel("share of scenarios meeting the goal")
        else:
            r = rb.regret[objective][ranking[::-1]]
            q = r.quantile([0.05, 0.25, 0.5, 0.75, 0.95]).to_numpy()
            for yy in range(n):
                p5, p25, p50, p75, p95 = q[:, yy]
                ax.plot([p5, p95], [yy, yy], color="0.4", lw=1)
                ax.add_patch(Rectangle((p25, yy - 0.28), p75 - p25, 0.56, fc="#fdae6b",
                                       ec="0.3", lw=0.8))
                ax.plot([p50, p50], [yy - 0.28, yy + 0.28], color="black", lw=1.2)
            ax.scatter(r.max(axis=0).to_numpy(), range(n), marker="o", s=14, color=_TRUE,
                       zorder=3, label="max")
            ax.set_xlim(left=0)
            ax.set_xlabel(_t("regret on %s\n(0 = the best policy of the scenario)" % objective))
            ax.legend(loc="best", fontsize=7)
        ax.grid(axis="x", alpha=0.3)
    axes[0].set_yticks(range(n), labels)
    axes[0].set_ylim(-0.7, n - 0.3)
    title = "policies across %d scenarios, most robust on top" % (
        len(next(iter(rb.regret.values()))) if rb.regret else len(rb.meets))
    if hidden:
        title += " (%d more not drawn)" % hidden
    fig.suptitle(title, fontsize=10)
    return fig
