/*
 * Default touch handling and touch coordinates. Each touch method passes the same touches and
 * event to the next responder, so they climb until an override keeps them or the chain ends, where
 * they are dropped.
 */
#include "ui/Touch.h"

#include "ui/View.h"

namespace ui {

// What a responder does not handle goes on up the chain.
void Responder::touchesBegan(const Touches& t, const Event* e)
{
    if (Responder* n = nextResponder())
        n->touchesBegan(t, e);
}

void Responder::touchesMoved(const Touches& t, const Event* e)
{
    if (Responder* n = nextResponder())
        n->touchesMoved(t, e);
}

void Responder::touchesEnded(const Touches& t, const Event* e)
{
    if (Responder* n = nextResponder())
        n->touchesEnded(t, e);
}

void Responder::touchesCancelled(const Touches& t, const Event* e)
{
    if (Responder* n = nextResponder())
        n->touchesCancelled(t, e);
}

Point Touch::locationInView(const View* view) const
{
    // Without a view the stored point is returned unconverted.
    return view ? view->convertPointFrom(m_location, nullptr) : m_location;
}

Point Touch::previousLocationInView(const View* view) const
{
    return view ? view->convertPointFrom(m_previous, nullptr) : m_previous;
}

} // namespace ui
