#pragma once
// The library's own exported class; it carries nothing and nothing uses it.
class Vantor {
public:
    Vantor();
    Vantor(const Vantor&) = default;
    ~Vantor();
    Vantor& operator=(const Vantor&);
};
