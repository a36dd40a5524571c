// A script read into a run root of its own, for the tests of the reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "expr/formularec.h"
#include "expr/treeval.h"
#include "reader/idtable.h"
#include "reader/parse_pde.h"
#include "solve/control.h"
#include "solve/pdedat.h"
#include "support/files.h"
#include "support/recording_ui.h"

/// Pieces of scripts that are complete enough to be accepted.
inline const std::string one_equation = " VARIABLES u EQUATIONS u: del2(u) = 0 ";
inline const std::string unit_square =
    " BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE ";
inline const std::string two_layers =
    " COORDINATES CARTESIAN3 EXTRUSION SURFACE 'low' z=0 LAYER 'a' SURFACE z=1 LAYER 'b' "
    "SURFACE 'high' z=2 ";

/// All scripts of one test go through one script object, as the runs of a job do.
class script_test : public testing::Test {
protected:
    ~script_test() override {
        redirect_debug(previous_debug_);
        std::fclose(debug_);
    }

    /// Parses the text into a fresh `run` and returns its script error, if any.
    std::optional<parserror> attempt(const std::string& text, const std::string& folder = "./") {
        const bstringvector lines = split_lines(text);
        run.reset();
        std::rewind(debug_);
        EXPECT_TRUE(script.initialize("test.pde", &lines));
        run = std::make_unique<pdedat>("test", folder, &ui.pad, 1);
        run->script = &script;
        try {
            control::parse_file(*run, script);
        } catch (const parserror& error) {
            return error;
        }
        return std::nullopt;
    }

    /// Parses a script that lacks only its END, and must be accepted.
    void read(const std::string& text) {
        if (const auto error = attempt(text + " END")) {
            throw std::runtime_error(strformat("%s at %d:%d of %s", error->what(),
                                               error->where.line, error->where.column,
                                               text.c_str()));
        }
    }

    int number_of(const std::string& name) const {
        return psymtab::lookup(run->scopes->scope(1), name)->index;
    }
    double value_of(tree_ref root, point3 at = {}) const {
        return treeval::eval_at_xyz(run->evaluator_for(eval_role::constant), root, at);
    }
    const tree* definition_of(const std::string& name, int region = 0, int layer = 0) const {
        return params::find_param_def(run->formulas->parameters, number_of(name), region, layer);
    }

    /// What the last parse wrote to the debug stream.
    std::string debug_text() const {
        std::string text(std::ftell(debug_), '\0');
        std::rewind(debug_);
        text.resize(std::fread(text.data(), 1, text.size(), debug_));
        return text;
    }

    scratch_folder folder;
    recording_ui ui;
    parse_pde script;
    std::unique_ptr<pdedat> run;

private:
    std::FILE* debug_ = std::tmpfile();
    std::FILE* previous_debug_ = redirect_debug(debug_);
};
