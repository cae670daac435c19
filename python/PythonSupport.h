#ifndef LUMIVEX_PYTHONSUPPORT_H
#define LUMIVEX_PYTHONSUPPORT_H

// What the module's hand-written code shares: the drawer's Python callback, the copies a Python-made draw
// context keeps, and the reporting of exceptions that cannot reach a Python caller. Included by the code
// sip generates, after Python.h and sip.h.

#include <CachedDrawer.h>

#include <QtCore/QRectF>
#include <QtGui/QTransform>

#include <functional>
#include <vector>

using LumivexDrawCallback = std::function<void(DrawContext *)>;

class QObject;

namespace lumivex_python
{
// Reference keys in a wrapper's extra references, clear of those sip numbers itself (-1, -2, ...). The .sip
// files keep a context's painter under 7003 (/KeepReference=7003/).
constexpr int kRectKey = 7001;
constexpr int kTransformKey = 7002;

// The pending Python exception, given to sys.excepthook (or, when that fails, printed as unraisable).
// Never exits or aborts the process, not even for SystemExit; clears the exception.
void reportException();

// CacheType and its five names at the top level of the module, and the names beside Lumivex.CacheType
// (as the C++ names Lumivex::CacheNone ..) under PyQt6 too.
void exportModuleAliases(PyObject *moduleDict);

PyObject *intList(const std::vector<int> &values);

// Copies of a context's rectangle and transform, owned by Python objects that the context's wrapper keeps:
// they live exactly as long as the context, and nothing the caller does to its own objects reaches them.
class ContextGeometry
{
public:
    ContextGeometry(sipSimpleWrapper *self, const QRectF &rect, const QTransform &transform);

    bool ok() const { return m_rect != nullptr && m_transform != nullptr; }
    const QRectF &rect() const { return *m_rect; }
    const QTransform &transform() const { return *m_transform; }

private:
    QRectF *m_rect = nullptr;
    QTransform *m_transform = nullptr;
};

// A callback that calls @p callable (None: an empty callback) with the draw context, and the drawer made
// with it: attached, the callback's exceptions reach that drawer's Python paint() and the garbage collector
// sees the callable through the drawer.
LumivexDrawCallback pythonCallback(PyObject *callable);
void attachDrawer(const CachedDrawer *drawer, const LumivexDrawCallback &callback);
// CachedDrawer::paint() for a Python caller: false, with the exception set, when the callback raised during it.
bool paintFromPython(CachedDrawer *drawer, DrawContext *context);
// The garbage collector's view of the callable a drawer holds, so that a drawer kept by its own callback's
// object (a bound method of the item that owns the drawer) is collected with it.
int traverseCallback(CachedDrawer *drawer, visitproc visit, void *arg);
void clearCallback(CachedDrawer *drawer);

// Calls @p callable with @p context. A wrapper made here for the context or for its painter is marked
// deleted afterwards: those belong to the library and end with the call. False if the call raised; the
// exception is then set.
bool callWithContext(PyObject *callable, DrawContext *context);

// The most derived type of this module an object has, or null.
const sipTypeDef *subClassType(QObject *object);
} // namespace lumivex_python

#endif // LUMIVEX_PYTHONSUPPORT_H
