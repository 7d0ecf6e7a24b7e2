/*
 * Takes both texts by value and moves them in, so the page keeps its own copies.
 */
#include "MessageViewModel.h"

namespace Ostrel::App::ViewModels {

MessageViewModel::MessageViewModel(QString title, QString message, QObject* parent)
    : PageViewModel(parent)
    , m_title(std::move(title))
    , m_message(std::move(message))
{
}

} // namespace Ostrel::App::ViewModels
