#include "sipAPIlumivex.h"

#include <CachedGraphicsItem.h>
#include <GraphicsEffects.h>
#include <GraphicsViewportMouseGuard.h>

#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#ifndef LUMIVEX_SIP_MODULE
#error "LUMIVEX_SIP_MODULE names PyQt's sip module (PyQt5.sip)"
#endif

namespace lumivex_python
{
namespace
{
// Marks a wrapper's C++ object deleted, so that touching the wrapper raises instead of reaching freed memory.
// Keeps any pending exception as it is.
void setDeleted(PyObject *wrapper)
{
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    static PyObject *sipModule = PyImport_ImportModule(LUMIVEX_SIP_MODULE);
    PyObject *result = sipModule ? PyObject_CallMethod(sipModule, "setdeleted", "O", wrapper) : nullptr;
    if (result == nullptr)
        PyErr_Clear(); // the worst outcome is a wrapper that stays usable, as PyQt's own are
    Py_XDECREF(result);
    PyErr_Restore(type, value, traceback);
}

// The exception a callback raised while its drawer painted for a Python caller, on its way to that
// paint()'s caller. Frames nest: a callback may paint another drawer.
struct PaintFrame {
    const CachedDrawer *drawer;
    PaintFrame *outer;
    PyObject *type = nullptr;
    PyObject *value = nullptr;
    PyObject *traceback = nullptr;
};
thread_local PaintFrame *currentFrame = nullptr;

// The Python half of a drawer's callback. Shared by the copies std::function may make; the last one to go
// releases the callable. Every access is under the GIL.
struct CallbackSlot {
    PyObject *callable = nullptr;
    const CachedDrawer *drawer = nullptr;
};

// Where the garbage collector finds the callable of a drawer made by this module.
std::unordered_map<const CachedDrawer *, CallbackSlot *> &callbackSlots()
{
    static auto *map = new std::unordered_map<const CachedDrawer *, CallbackSlot *>();
    return *map;
}

class GilGuard
{
public:
    GilGuard()
        : m_state(PyGILState_Ensure())
    {
    }
    ~GilGuard() { PyGILState_Release(m_state); }
    GilGuard(const GilGuard &) = delete;
    GilGuard &operator=(const GilGuard &) = delete;

private:
    PyGILState_STATE m_state;
};

void releaseSlot(CallbackSlot *slot)
{
    // A drawer that outlives the interpreter (deleted by its C++ parent at exit) leaks its callable.
    if (!Py_IsInitialized()) {
        delete slot;
        return;
    }
    const GilGuard gil;
    if (slot->drawer != nullptr)
        callbackSlots().erase(slot->drawer);
    Py_CLEAR(slot->callable);
    delete slot;
}

// Thrown through the drawer's frames, which let an exception from the callback pass and leave the drawer
// ready to render again; the Python exception itself waits in the paint frame.
struct CallbackRaised {
};

class Reference
{
public:
    explicit Reference(PyObject *object)
        : m_object(object)
    {
        Py_INCREF(m_object);
    }
    ~Reference() { Py_DECREF(m_object); }
    Reference(const Reference &) = delete;
    Reference &operator=(const Reference &) = delete;

private:
    PyObject *m_object;
};

struct PythonCallback {
    std::shared_ptr<CallbackSlot> slot;

    void operator()(DrawContext *context) const
    {
        if (!Py_IsInitialized())
            return;
        const GilGuard gil;
        PyObject *const callable = slot->callable;
        if (callable == nullptr)
            return;
        // The call may clear the slot (a collection) or drop the last other reference.
        const Reference keep(callable);
        if (callWithContext(callable, context))
            return;
        PaintFrame *const frame = currentFrame;
        if (frame != nullptr && frame->drawer == slot->drawer) {
            PyErr_Fetch(&frame->type, &frame->value, &frame->traceback);
            throw CallbackRaised();
        }
        // No Python caller of this drawer's paint() to hand it to: C++ called it, and C++ frames that may
        // not expect an exception lie between.
        reportException();
    }
};
} // namespace

void reportException()
{
    if (!PyErr_Occurred())
        return;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr)
        PyException_SetTraceback(value, traceback);
    PyObject *const hook = PySys_GetObject("excepthook"); // borrowed
    PyObject *result = nullptr;
    if (hook != nullptr && hook != Py_None)
        result = PyObject_CallFunctionObjArgs(hook, type, value ? value : Py_None, traceback ? traceback : Py_None,
                                              nullptr);
    if (result != nullptr) {
        Py_DECREF(result);
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return;
    }
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    PyErr_WriteUnraisable(hook);
}

void exportModuleAliases(PyObject *moduleDict)
{
    PyObject *const lumivex = PyDict_GetItemString(moduleDict, "Lumivex"); // borrowed
    if (lumivex == nullptr)
        return;
    for (const char *name : {"CacheType", "CacheNone", "CacheImmediate", "CacheStatic", "CacheAdaptive",
                             "CacheDeferred"}) {
        PyObject *const value = PyObject_GetAttrString(lumivex, name);
        if (value != nullptr) {
            PyDict_SetItemString(moduleDict, name, value);
            Py_DECREF(value);
        } else {
            PyErr_Clear();
        }
    }
}

PyObject *intList(const std::vector<int> &values)
{
    PyObject *const list = PyList_New(static_cast<Py_ssize_t>(values.size()));
    if (list == nullptr)
        return nullptr;
    for (size_t i = 0; i < values.size(); ++i) {
        PyObject *const item = PyLong_FromLong(values[i]);
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

ContextGeometry::ContextGeometry(sipSimpleWrapper *self, const QRectF &rect, const QTransform &transform)
{
    auto *rectCopy = new QRectF(rect);
    PyObject *const rectObject = sipConvertFromNewType(rectCopy, sipType_QRectF, nullptr);
    if (rectObject == nullptr) {
        delete rectCopy;
        return;
    }
    auto *transformCopy = new QTransform(transform);
    PyObject *const transformObject = sipConvertFromNewType(transformCopy, sipType_QTransform, nullptr);
    if (transformObject == nullptr) {
        delete transformCopy;
        Py_DECREF(rectObject);
        return;
    }
    sipKeepReference(reinterpret_cast<PyObject *>(self), kRectKey, rectObject);
    sipKeepReference(reinterpret_cast<PyObject *>(self), kTransformKey, transformObject);
    Py_DECREF(rectObject);
    Py_DECREF(transformObject);
    m_rect = rectCopy;
    m_transform = transformCopy;
}

LumivexDrawCallback pythonCallback(PyObject *callable)
{
    if (callable == nullptr || callable == Py_None)
        return LumivexDrawCallback();
    std::shared_ptr<CallbackSlot> slot(new CallbackSlot, releaseSlot);
    Py_INCREF(callable);
    slot->callable = callable;
    return PythonCallback{slot};
}

void attachDrawer(const CachedDrawer *drawer, const LumivexDrawCallback &callback)
{
    const PythonCallback *const python = callback.target<PythonCallback>();
    if (python == nullptr)
        return;
    python->slot->drawer = drawer;
    callbackSlots()[drawer] = python->slot.get();
}

bool paintFromPython(CachedDrawer *drawer, DrawContext *context)
{
    PaintFrame frame{drawer, currentFrame};
    currentFrame = &frame;
    try {
        drawer->paint(context);
    } catch (const CallbackRaised &) {
    } catch (const std::bad_function_call &) {
        PyErr_SetString(PyExc_RuntimeError, "CachedDrawer.paint(): the drawer was made without a callback");
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "CachedDrawer.paint() failed in C++");
    }
    currentFrame = frame.outer;
    if (frame.type != nullptr)
        PyErr_Restore(frame.type, frame.value, frame.traceback);
    return !PyErr_Occurred();
}

int traverseCallback(CachedDrawer *drawer, visitproc visit, void *arg)
{
    const auto found = callbackSlots().find(drawer);
    if (found == callbackSlots().end() || found->second->callable == nullptr)
        return 0;
    return visit(found->second->callable, arg);
}

void clearCallback(CachedDrawer *drawer)
{
    const auto found = callbackSlots().find(drawer);
    if (found != callbackSlots().end())
        Py_CLEAR(found->second->callable);
}

bool callWithContext(PyObject *callable, DrawContext *context)
{
    const bool hadContext = sipGetPyObject(context, sipType_DrawContext) != nullptr;
    QPainter *const painter = context->painter;
    const bool hadPainter = painter == nullptr || sipGetPyObject(painter, sipType_QPainter) != nullptr;
    PyObject *const contextObject = sipConvertFromType(context, sipType_DrawContext, nullptr);
    if (contextObject == nullptr)
        return false;
    PyObject *const result = PyObject_CallOneArg(callable, contextObject);
    Py_XDECREF(result);
    // The callback may have swapped the painter; whatever it left there, this call made no wrapper of it.
    if (!hadPainter) {
        if (PyObject *const painterObject = sipGetPyObject(painter, sipType_QPainter))
            setDeleted(painterObject);
    }
    if (!hadContext)
        setDeleted(contextObject);
    Py_DECREF(contextObject);
    return result != nullptr;
}

const sipTypeDef *subClassType(QObject *object)
{
    if (qobject_cast<CachedDrawer *>(object))
        return sipType_CachedDrawer;
    if (qobject_cast<GraphicsEffectGradientNoise *>(object))
        return sipType_GraphicsEffectGradientNoise;
    if (qobject_cast<GraphicsEffectShadow *>(object))
        return sipType_GraphicsEffectShadow;
    if (qobject_cast<GraphicsEffectClip *>(object))
        return sipType_GraphicsEffectClip;
    if (qobject_cast<GraphicsEffectClipPathRotated *>(object))
        return sipType_GraphicsEffectClipPathRotated;
    if (qobject_cast<GraphicsEffectBackgroundColor *>(object))
        return sipType_GraphicsEffectBackgroundColor;
    if (qobject_cast<GraphicsViewportMouseGuard *>(object))
        return sipType_GraphicsViewportMouseGuard;
    if (qobject_cast<CachedGraphicsObject *>(object))
        return sipType_CachedGraphicsObject;
    return nullptr;
}
} // namespace lumivex_python
