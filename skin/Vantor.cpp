/*
 * Constructors and destructor are defaulted; copy assignment copies nothing and returns itself.
 */
#include "vantor/Vantor.h"

Vantor::Vantor() = default;

Vantor::~Vantor() = default;

Vantor& Vantor::operator=(const Vantor&) {
    return *this;
}
