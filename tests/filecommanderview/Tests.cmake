# The file commander's decisions and its question queue, without pixels.
ostrel_add_tests(filecommanderview GUI DEPS Ostrel::AppViewsFiles Ostrel::AppViewModels Ostrel::AppTexts Ostrel::AppCore Ostrel::Common)
