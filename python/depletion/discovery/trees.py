"""Classification trees and feature scores: two more views of which factors
tell where a condition holds.

A classification tree (CART, Breiman et al. 1984; scikit-learn's
DecisionTreeClassifier) splits the samples, one factor threshold at a time,
into leaves that are mostly true or mostly false: each leaf is a box, and the
tree as a whole a set of boxes that covers all of factor space. The feature
score of a factor is its mean decrease in impurity over an ensemble of
extremely randomised trees (Geurts et al. 2006; scikit-learn's
ExtraTreesClassifier, with the settings the EMA workbench's feature scoring
uses): the scores add up to 1, and a factor that tells nothing scores near 0.

Categorical factors enter both as one indicator column per category
("fuel=gas"); a feature score is summed back to its factor.
"""

import dataclasses

import numpy as np
import pandas as pd

from . import _data

_SEP = "="


def _design(x):
    """(the numeric design matrix of the factor table x, {column: factor})."""
    parts, owner = [], {}
    for factor in x.columns:
        column = x[factor]
        if isinstance(column.dtype, pd.CategoricalDtype):
            for category in column.cat.categories:
                name = "%s%s%s" % (factor, _SEP, category)
                parts.append(pd.Series((column == category).to_numpy(dtype=np.float64),
                                       name=name))
                owner[name] = (factor, category)
        else:
            parts.append(column.astype(np.float64).rename(factor))
            owner[factor] = (factor, None)
    return pd.concat(parts, axis=1), owner


@dataclasses.dataclass
class TreeResult:
    """A fitted classification tree.

    model: the scikit-learn DecisionTreeClassifier (fitted on `columns`).
    columns: the names of the design columns (factors; "factor=category" for a
      category of a categorical factor).
    leaves: DataFrame, one row a leaf, sorted by density (highest first):
      leaf (the node number), rule (the conditions on the path to it, joined
      by " and "), n (samples), k (of them meeting the condition), density
      (k/n), coverage (k / all samples meeting it), predicted (the majority).
    rules: the whole tree as text (sklearn.tree.export_text).
    """
    model: object
    columns: list
    leaves: pd.DataFrame
    rules: str


def _condition_text(owner, column, threshold, left):
    factor, category = owner[column]
    if category is not None:  # an indicator: 0 on the left, 1 on the right
        return "%s %s %s" % (factor, "!=" if left else "==", category)
    return "%s %s %.4g" % (factor, "<=" if left else ">", threshold)


def tree(x, y, *, max_depth=3, min_samples_leaf=None, class_weight=None, seed=0):
    """Fit a classification tree of at most max_depth levels that tells the
    samples meeting y from the others. min_samples_leaf defaults to 1% of
    the samples (at least 5); class_weight is passed to scikit-learn
    ("balanced" helps a rare condition). Returns a TreeResult."""
    from sklearn.tree import DecisionTreeClassifier, export_text

    table = _data.factor_table(x)
    condition = _data.condition(y, len(table))
    max_depth = _data.count(max_depth, "max_depth")
    if min_samples_leaf is None:
        min_samples_leaf = max(5, len(table) // 100)
    min_samples_leaf = _data.count(min_samples_leaf, "min_samples_leaf")
    design, owner = _design(table)
    model = DecisionTreeClassifier(max_depth=max_depth, min_samples_leaf=min_samples_leaf,
                                   class_weight=class_weight, random_state=seed)
    model.fit(design.to_numpy(), condition)
    columns = list(design.columns)

    t = model.tree_
    paths = {0: []}
    stack = [0]
    while stack:
        node = stack.pop()
        left, right = t.children_left[node], t.children_right[node]
        if left == right:  # a leaf
            continue
        column = columns[t.feature[node]]
        paths[left] = paths[node] + [_condition_text(owner, column, t.threshold[node], True)]
        paths[right] = paths[node] + [_condition_text(owner, column, t.threshold[node], False)]
        stack += [left, right]
    leaf_of = model.apply(design.to_numpy())
    total = int(condition.sum())
    rows = []
    for leaf in sorted(set(leaf_of.tolist())):
        members = leaf_of == leaf
        n, k = int(members.sum()), int(condition[members].sum())
        rows.append({"leaf": leaf, "rule": " and ".join(paths[leaf]) or "(all samples)",
                     "n": n, "k": k, "density": k / n, "coverage": k / total,
                     "predicted": k * 2 > n})
    leaves = pd.DataFrame(rows).sort_values(["density", "coverage"], ascending=False)
    leaves = leaves.reset_index(drop=True)
    rules = export_text(model, feature_names=columns)
    return TreeResult(model, columns, leaves, rules)


def feature_scores(x, y, *, n_estimators=250, seed=0):
    """The feature score of each factor for the condition y: a Series indexed
    by factor, named "score", sorted from the highest; the scores add up to 1."""
    from sklearn.ensemble import ExtraTreesClassifier

    table = _data.factor_table(x)
    condition = _data.condition(y, len(table))
    n_estimators = _data.count(n_estimators, "n_estimators")
    design, owner = _design(table)
    model = ExtraTreesClassifier(n_estimators=n_estimators, max_features=0.6,
                                 criterion="entropy", random_state=seed, n_jobs=1)
    model.fit(design.to_numpy(), condition)
    scores = pd.Series(0.0, index=pd.Index(table.columns, name="factor"), name="score")
    for column, importance in zip(design.columns, model.feature_importances_):
        scores[owner[column][0]] += importance
    return scores.sort_values(ascending=False, kind="stable")
