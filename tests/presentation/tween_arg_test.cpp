// The argument classes found by name, the basic and full argument lists, the argument table and the
// catalog of animation types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "presentation/tween_type_catalog.h"
#include "presentation/velquist_args.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Argument kinds for which GetArg returns null. A new kind without a class belongs in this list; a
// new kind with one raises the class count checked below.
constexpr TypeOfArg kClassless[] = {
    TypeOfArg::fromF,         TypeOfArg::fromVector2, TypeOfArg::fromColor,
    TypeOfArg::fromRect,      TypeOfArg::toF,         TypeOfArg::toVector2,
    TypeOfArg::toColor,       TypeOfArg::toRect,      TypeOfArg::rotationTransform,
    TypeOfArg::scaleTransform};

TEST(TweenArgFactory, EveryKindButTheVariantsHasAClassFoundByItsName) {
    TweenTypeEntry entry;
    int classes = 0;
    // Walks the kinds by number, which requires the enum to run from 0 to kArgKindCount - 1
    // without gaps.
    for (int i = 0; i < kArgKindCount; ++i) {
        auto kind = static_cast<TypeOfArg>(i);
        std::unique_ptr<TweenArg> arg = entry.GetArg(kind);
        bool classless =
            std::find(std::begin(kClassless), std::end(kClassless), kind) != std::end(kClassless);
        // Comparing the two conditions checks both directions: a listed kind must give null and
        // any other kind must give an object.
        ASSERT_EQ(arg == nullptr, classless) << EnumName(kind);
        if (!arg) continue;
        ++classes;
        EXPECT_EQ(arg->typeOfArg, kind) << EnumName(kind);
        // The value kind an argument starts with has to be one it accepts itself.
        EXPECT_TRUE(arg->Allows(arg->typeOfDisplay)) << EnumName(kind);
        // The key is the label in lower case without spaces ("Ease Type": "easetype").
        std::string key;
        // The cast to unsigned char is required because std::tolower is undefined for negative
        // values other than EOF.
        for (char c : arg->argDisplayName)
            if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(arg->argName, key) << EnumName(kind);
    }
    EXPECT_EQ(classes, 48);
    // The class name is a fixed prefix plus the kind's name with its first letter in upper case:
    // amountF becomes Args_AmountF.
    EXPECT_EQ(Velquist::ArgClassName(TypeOfArg::amountF), "Velquist.Args_AmountF");
    EXPECT_EQ(Velquist::CreateArgByClassName("Velquist.Args_AmountF")->typeOfArg, TypeOfArg::amountF);
    // The lookup needs the exact full name. A missing prefix, a wrong case, a kind without a class
    // and an empty name all give null instead of a default.
    for (const char* name : {"Args_AmountF", "Velquist.Args_amountF", "Velquist.Args_FromF", ""})
        EXPECT_EQ(Velquist::CreateArgByClassName(name), nullptr) << name;
}

TEST(TweenArgFactory, ClassesSetKeyLabelKindAndValueKindsOnly) {
    struct Case {
        TypeOfArg kind;
        const char* key;
        const char* label;
        std::vector<DisplayType> allowed;
        DisplayType initial;
    };
    using D = DisplayType;
    // The allowed kinds are compared as vectors, so their order counts too. In each of these cases
    // the initial kind is the first allowed one.
    for (const Case& c :
         {Case{TypeOfArg::time, "time", "Time", {D::Float, D::Double}, D::Float},
          Case{TypeOfArg::amountVector3, "amount", "Amount", {D::Vector3}, D::Vector3},
          Case{TypeOfArg::from,
               "from",
               "From",
               {D::Float, D::Double, D::Vector3, D::Vector2, D::Color, D::Rect},
               D::Float},
          Case{TypeOfArg::easeType, "easetype", "Ease Type", {D::EaseType, D::String}, D::EaseType},
          Case{TypeOfArg::onCompleteParams, "oncompleteparams", "On Complete Params", {D::Object}, D::Object},
          Case{TypeOfArg::path, "path", "Path", {D::Vector3Array, D::TransformArray}, D::Vector3Array}}) {
        std::unique_ptr<TweenArg> arg = Velquist::CreateArg(c.kind);
        ASSERT_NE(arg, nullptr);
        EXPECT_EQ(arg->argName, c.key);
        EXPECT_EQ(arg->argDisplayName, c.label);
        EXPECT_EQ(arg->allowedDisplayTypes, c.allowed) << c.key;
        EXPECT_EQ(arg->typeOfDisplay, c.initial) << c.key;
        // A new argument carries no value yet: numbers are zero, the object is null and the string
        // is empty.
        EXPECT_EQ(arg->floatValue, 0.0f);
        EXPECT_EQ(arg->sceneObjectValue, nullptr);
        EXPECT_TRUE(arg->stringValue.empty());
    }
}

TEST(TweenTypeEntry, SwitchingListsRebuildsTheArgumentsAndLosesTheirValues) {
    TweenTypeEntry entry;
    entry.basicParams = {TypeOfArg::target, TypeOfArg::position, TypeOfArg::time};
    // A variant kind has no class and is left out of the list.
    entry.allParams = {TypeOfArg::target, TypeOfArg::position, TypeOfArg::fromF, TypeOfArg::time,
                       TypeOfArg::delay};
    // Reads the kinds back in list order, so one comparison covers both content and order.
    auto kinds = [&] {
        std::vector<TypeOfArg> out;
        for (const auto& a : entry.allArgs)
            out.push_back(a->typeOfArg);
        return out;
    };
    EXPECT_FALSE(entry.isComplex());
    entry.SetIsComplex(false);  // the same value: nothing happens
    // Filling the parameter lists creates no arguments by itself; that happens only when the flag
    // really changes.
    EXPECT_TRUE(entry.allArgs.empty());

    entry.SetIsComplex(true);
    EXPECT_TRUE(entry.isComplex());
    EXPECT_EQ(kinds(),
              (std::vector{TypeOfArg::target, TypeOfArg::position, TypeOfArg::time, TypeOfArg::delay}));
    // Index 2 is "time" in both lists, because fromF is left out of the full one, so the same
    // index can be followed through the switches.
    entry.allArgs[2]->floatValue = 3.5f;
    // Setting the value it already has must not rebuild the list, or the 3.5 would be lost.
    entry.SetIsComplex(true);
    EXPECT_EQ(entry.allArgs[2]->floatValue, 3.5f);

    entry.SetIsComplex(false);
    EXPECT_EQ(kinds(), entry.basicParams);
    entry.allArgs[2]->floatValue = 2.0f;
    entry.SetIsComplex(true);
    entry.SetIsComplex(false);
    // Going to the full list and back created a new "time" argument, so the 2.0 is gone and the
    // default 0 is back.
    EXPECT_EQ(entry.allArgs[2]->floatValue, 0.0f);
}

TEST(TweenTypeEntry, TableHoldsEachKeyOnceWithTheSelectedValue) {
    auto world = testing::MakeWorld();
    SceneObject& target = world->CreateObject("Target");
    TweenTypeEntry entry;
    // The returned reference stays usable while more arguments are added, as the list holds
    // pointers to them.
    auto add = [&](TypeOfArg kind) -> TweenArg& {
        entry.allArgs.push_back(entry.GetArg(kind));
        return *entry.allArgs.back();
    };
    add(TypeOfArg::target).sceneObjectValue = target;
    TweenArg& time = add(TypeOfArg::time);
    time.typeOfDisplay = DisplayType::Double;
    time.doubleValue = 0.75;
    time.floatValue = 9.0f;  // not the value kind in use
    add(TypeOfArg::easeType).easeTypeValue = EaseType::Linear;
    TweenArg& to = add(TypeOfArg::to);
    to.typeOfDisplay = DisplayType::Color;
    to.colorValue = Color::red();
    add(TypeOfArg::amountF).floatValue = 1.0f;
    // Two kinds can share one key. The first one added keeps it, so "amount" stays the float 1 and
    // this vector is dropped.
    add(TypeOfArg::amountVector3).vector3Value = {1, 2, 3};  // the same key "amount"
    TweenArg& broken = add(TypeOfArg::delay);
    // The number matches no value kind, so there is no field to read and the argument must be left
    // out.
    broken.typeOfDisplay = static_cast<DisplayType>(20);

    std::vector<std::string> repeated;
    TweenArgs table = entry.BuildArgTable(&repeated);
    // Seven arguments went in; the repeated "amount" and the broken "delay" are missing, which
    // leaves five.
    EXPECT_EQ(table.size(), 5u);
    // The lookup is by key and exact type and gives null when it finds nothing, so each pointer is
    // asserted before it is read.
    ASSERT_NE(table.GetIf<Ref<SceneObject>>("target"), nullptr);
    EXPECT_EQ(table.GetIf<Ref<SceneObject>>("target")->get(), &target);
    // Finding a double shows that the selected kind decides both type and value; the 9.0 in the
    // float field is ignored.
    ASSERT_NE(table.GetIf<double>("time"), nullptr);
    EXPECT_EQ(*table.GetIf<double>("time"), 0.75);
    ASSERT_NE(table.GetIf<EaseType>("easetype"), nullptr);
    EXPECT_EQ(*table.GetIf<EaseType>("easetype"), EaseType::Linear);
    ASSERT_NE(table.GetIf<Color>("to"), nullptr);
    EXPECT_EQ(*table.GetIf<Color>("to"), Color::red());
    ASSERT_NE(table.GetIf<float>("amount"), nullptr);
    EXPECT_EQ(*table.GetIf<float>("amount"), 1.0f);
    EXPECT_FALSE(table.Has("delay"));
    // Only the key clash is reported here. The argument with the unusable value kind is dropped
    // without being named.
    EXPECT_EQ(repeated, std::vector<std::string>{"amount"});
}

TEST(TweenTypeCatalog, ProjectCatalogDefinesEveryTypeWithTargetFirst) {
    auto world = testing::MakeWorld(testing::ProjectContent());
    const TweenTypeCatalog& catalog = TweenTypeCatalog::Of(*world);
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
    // The same address twice means that one catalog is kept per world and not parsed again on each
    // call.
    EXPECT_EQ(&catalog, &TweenTypeCatalog::Of(*world));
    for (int i = 0; i < kAnimationTypeCount; ++i) {
        // Definitions are stored at the index of their enum value, so a type can be looked up
        // without searching.
        const TweenTypeDefinition& def = catalog.allTypes[i];
        auto type = static_cast<TypeOfAnimation>(i);
        EXPECT_EQ(def.tweenType, type);
        // A type without an entry gets its enum name as its display name, so a different name
        // proves that the catalog defined it.
        EXPECT_NE(def.tweenName, EnumName(type)) << "no catalog entry for " << EnumName(type);
        // Must be an assertion that ends the test, because front() on an empty list below is
        // undefined.
        ASSERT_FALSE(def.basicParams.empty()) << EnumName(type);
        for (TypeOfArg kind : def.basicParams)
            EXPECT_NE(std::find(def.allParams.begin(), def.allParams.end(), kind), def.allParams.end())
                << EnumName(type) << ": " << EnumName(kind) << " is basic but not in the full list";
        bool fade = type == TypeOfAnimation::cameraFadeFrom || type == TypeOfAnimation::cameraFadeTo;
        // One comparison covers both cases: the two camera fades must not begin with a target, and
        // every other type must.
        EXPECT_EQ(def.basicParams.front() == TypeOfArg::target, !fade) << EnumName(type);
        EXPECT_EQ(def.allParams.front() == TypeOfArg::target, !fade) << EnumName(type);
    }
}

TEST(TweenTypeCatalog, WhatItDoesNotKnowIsLoggedOnceAndSkipped) {
    Log log;
    log.SetEchoToStderr(false);
    // The first entry mixes good and bad arguments and has an extra field; the others have an
    // unknown type, a type already defined, and a string where a list belongs.
    auto doc = nlohmann::json::parse(R"({"allTypes": [
        {"tweenName": "Slide", "tweenType": "moveTo",
         "basicParams": ["target", "spin", "fromF", "position", "amountF", "amountVector3", "time"],
         "allParams": ["target"], "colour": 1},
        {"tweenName": "Glide", "tweenType": "moveSideways", "basicParams": ["target"]},
        {"tweenName": "Slide again", "tweenType": "moveTo", "basicParams": []},
        {"tweenName": "Fade", "tweenType": "fadeTo", "basicParams": "target"}]})");
    TweenTypeCatalog catalog = TweenTypeCatalog::Parse(doc, "cat.json", log);
    const TweenTypeDefinition& move = catalog.allTypes[static_cast<int>(TypeOfAnimation::moveTo)];
    EXPECT_EQ(move.tweenName, "Slide");
    // Of the seven names, "spin" is unknown, fromF has no class, and amountVector3 repeats the key
    // of amountF before it; the remaining four keep their order. The later empty definition of
    // moveTo has not replaced them.
    EXPECT_EQ(move.basicParams,
              (std::vector{TypeOfArg::target, TypeOfArg::position, TypeOfArg::amountF, TypeOfArg::time}));
    EXPECT_EQ(move.allParams, std::vector{TypeOfArg::target});
    // No entry mentions this type, so it falls back to its enum name.
    EXPECT_EQ(catalog.allTypes[static_cast<int>(TypeOfAnimation::stab)].tweenName, "stab");
    std::vector<std::string> errors;
    for (const LogEntry& e : log.Entries())
        errors.push_back(e.message);
    // Comparing the whole list fixes the number, wording and order of the messages. They follow
    // the document from entry to entry, and the unknown field comes after the bad arguments of its
    // entry.
    EXPECT_EQ(errors,
              (std::vector<std::string>{
                  "cat.json: allTypes[0].basicParams: unknown argument \"spin\"; skipped",
                  "cat.json: allTypes[0].basicParams: argument 'fromF' has no argument class; skipped",
                  "cat.json: allTypes[0].basicParams: argument 'amountVector3' repeats the key 'amount'; "
                  "skipped",
                  "cat.json: allTypes[0]: unknown field 'colour'; skipped",
                  "cat.json: allTypes[1]: unknown animation type \"moveSideways\"; skipped",
                  "cat.json: allTypes[2]: 'moveTo' is defined twice; skipped",
                  "cat.json: allTypes[3].basicParams: expected a list of argument names",
              }));
}

}  // namespace
}  // namespace rs
