// Which parts of a time-dependent system can be kept from one step to the next.
#include <algorithm>

#include "expr/formularec.h"
#include "expr/tablerec.h"
#include "expr/treecontext.h"
#include "expr/treemods.h"
#include "solve/discrete_system.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"
#include "solve/timsolve.h"

namespace {

/// Tells whether compiled trees may change their value at a fixed point. In doubt, they may.
class variation_test {
public:
    explicit variation_test(const formularec& formulas) : formulas_{formulas} {}

    bool operator()(const tree_ptr& root) const {
        return root && (varies(*root) || std::ranges::any_of(root->children, *this));
    }

    template <class Entry>
    bool operator()(const vector1<Entry>& list) const {
        return std::ranges::any_of(list, *this);
    }

private:
    [[nodiscard]] bool varies(const tree& node) const {
        using enum opcode;
        switch (node.op) {
        case tcoord: case deltat: case dotwate: case timeint: case error: case randomf:
        case varble: case vardot: case jump:
        case param: case stageparam: case function: case arrayref: return true;
        case tableval:
            return std::ranges::max(formulas_.parameters.tables[node.index]->sources) >=
                   table_source::time;
        default:
            if (!is_global_operator(node.op)) return false;
            const fitrec& fit = *formulas_.fits[node.index];
            return fit.level >= fit_level::solution || fit.time_level == fit_level::timed;
        }
    }

    const formularec& formulas_;
};

}  // namespace

void timsolve::find_time_variation(pdedat& run) {
    const formularec& formulas = *run.formulas;
    discrete_system& system = *run.system;
    const variation_test varies{formulas};
    bool jacobian = false, source = run.settings.moving;
    for (const eqnrec& equation : formulas.equations) {
        const bool weights = varies(equation.upwind_velocity) ||
                             (!equation.upwind_velocity.empty() && varies(equation.upwind_diffusion));
        jacobian |= weights || varies(equation.volume_jacobian) || varies(equation.time_jacobian);
        source |= weights || varies(equation.source);
    }
    for (const bcrec& condition : formulas.boundary_conditions.records)
        jacobian |= varies(condition.jacobian) || varies(condition.time_jacobian);

    const treecontext context{run};
    system.scalar_operators.clear();
    for (const constraintvector* list : {&formulas.global_equations, &formulas.constraints})
        for (const constraintrec& record : *list) {
            jacobian |= varies(record.jacobian) || varies(record.time_jacobian);
            treemods::find_fits(context, system.scalar_operators, record.residual);
            treemods::find_fits(context, system.scalar_operators, record.time_part);
        }
    fitting::fit_closure(run, system.scalar_operators);
    system.jacobian_varies = jacobian;
    system.source_varies = source;
}
