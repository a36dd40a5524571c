// The formula record and its small lists: equations, constraints and arrays.
#include "expr/formularec.h"

#include <string>

#include "baselib/runtime/errors.h"
#include "solve/fitrec.h"

// Keeps the reader's numbered definitions in their lists. Defining an equation or constraint past
// the end of its list first appends empty records up to that number, while an array must already
// exist. The constructor and destructor are defaulted here because destroying the list of fits
// needs the full `fitrec` type, which the header only declares.
formularec::formularec() = default;
formularec::~formularec() = default;

int eqns::new_equation(eqnvector& list) { return list.push({}); }

void eqns::define_equation(eqnvector& list, int number, tree_ptr equation) {
    while (list.size() < number) new_equation(list);
    list[number].equation = std::move(equation);
}

void eqns::define_initial(treevector& initial_values, int variable, tree_ptr value) {
    initial_values.grow_to(variable);
    initial_values[variable] = std::move(value);
}

int constrn::new_constraint(constraintvector& list) { return list.push({}); }

// With one constraint in the list, defining number 3 appends records 2 and 3 and fills only the
// third.
void constrn::define_constraint(constraintvector& list, int number, tree_ptr statement) {
    while (list.size() < number) new_constraint(list);
    list[number].statement = std::move(statement);
}

int arys::new_array(arrayvector& list, std::string name) {
    return list.push({std::move(name), {}});
}

void arys::define_array(arrayvector& list, int number, tree_ptr first) {
    if (!list.has(number)) MB::uncle("Bad Array Identifier");
    // A repeated definition starts the array afresh; `next_array` then appends to it.
    list[number].elements.clear();
    list[number].elements.push(std::move(first));
}

int arys::next_array(arrayvector& list, int number, tree_ptr element) {
    return list[number].elements.push(std::move(element));
}

const treevector& arys::find_array_def(const arrayvector& list, int number) {
    return list[number].elements;
}
