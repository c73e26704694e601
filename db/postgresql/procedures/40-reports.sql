-- quillon on PostgreSQL: report procedures.
--
-- The report classes call stored procedures (usp_getReportPropsFromReportRef,
-- usp_insertNewPageInstance, usp_updateXrefReportParamTable, ...). Here each is a
-- function of the same name in lower case, its parameters named as the procedure's
-- (references, statuses and types integer, texts text, the two parameter flags
-- boolean), called in named notation:
--   SELECT * FROM usp_getreportpropsfromreportref(reportref => $1)
-- A procedure that returns rows returns a table with the columns the pages read; one
-- with a return value returns one row holding it in return_value; the others return
-- void. They behave as the embedded database's procedure bodies do.
--
-- The bodies are SQL functions. Several parameters share their names with columns
-- (ParameterName, ParameterValue, ...), and in an SQL function a column wins over a
-- parameter of the same name, so every parameter is written qualified by its
-- function's name (usp_updatereport.reportname): it can never be taken for a column.
--
-- Orders put nulls first, as the embedded database and SQL Server do.
--
-- The report classes hand over every text with its single quotes doubled (O''Brien).
-- These procedures store and return texts in display form: each pair of quotes is
-- read back as one (replace(x, '''''', '''') does that, left to right), so a name
-- with a quote comes back as it was set, however often it is saved and loaded.
--
-- Every function can be created again on an existing database.

CREATE OR REPLACE FUNCTION usp_getreportpropsfromreportref(reportref integer)
    RETURNS TABLE (reportname citext, reportfilenameold citext, reportfilenamenew citext, reportstatus integer,
                   aspfilenamenew citext)
    LANGUAGE sql STABLE
    AS $$
SELECT ReportName, ReportFileNameOld, ReportFileNameNew, ReportStatus, ASPFileNameNew
  FROM Report WHERE Report_REF = usp_getreportpropsfromreportref.reportref;
$$;

-- Page instances in page order.
CREATE OR REPLACE FUNCTION usp_getreportpageinstsreffromreportref(reportref integer)
    RETURNS TABLE (reportpageinstance_ref integer)
    LANGUAGE sql STABLE
    AS $$
SELECT ReportPageInstance_Ref FROM ReportPageInstance WHERE Report_REF = usp_getreportpageinstsreffromreportref.reportref
 ORDER BY PageReport_REF NULLS FIRST, ReportPageInstance_Ref;
$$;

-- Definitions in parameter order.
CREATE OR REPLACE FUNCTION usp_getreportdefparampropsfromreportref(reportref integer)
    RETURNS TABLE (reportparameterdefinition_ref integer, report_ref integer, parameterpassname citext,
                   parametername citext, parameterdefaultvalue citext, parametervaluetype integer,
                   parameterorder smallint, parameterprompt citext)
    LANGUAGE sql STABLE
    AS $$
SELECT ReportParameterDefinition_REF, Report_REF, ParameterPassName, ParameterName, ParameterDefaultValue,
       ParameterValueType, ParameterOrder, ParameterPrompt
  FROM ReportParameterDefinition WHERE Report_REF = usp_getreportdefparampropsfromreportref.reportref
 ORDER BY ParameterOrder NULLS FIRST, ReportParameterDefinition_REF;
$$;

-- The highest page number of the report, 0 when it has no page yet (never Null).
CREATE OR REPLACE FUNCTION usp_getnextpageinstancereffromreportref(reportref integer)
    RETURNS TABLE (maxpagereport_ref integer)
    LANGUAGE sql STABLE
    AS $$
SELECT coalesce(max(PageReport_REF), 0) FROM ReportPageInstance
 WHERE Report_REF = usp_getnextpageinstancereffromreportref.reportref;
$$;

CREATE OR REPLACE FUNCTION usp_updatereport(reportref integer, reportname text, reportstatus integer,
                                            contextuser text)
    RETURNS void
    LANGUAGE sql VOLATILE
    AS $$
UPDATE Report SET ReportName = replace(usp_updatereport.reportname, '''''', ''''),
       ReportStatus = usp_updatereport.reportstatus,
       ContextUser = replace(usp_updatereport.contextuser, '''''', ''''), LastUpdated = getdate()
 WHERE Report_REF = usp_updatereport.reportref;
$$;

CREATE OR REPLACE FUNCTION usp_getreportpageinstancefromrptpginstanceref(pageinstanceref integer)
    RETURNS TABLE (report_ref integer, pagename citext, pagereport_ref integer, pagereportstatus integer)
    LANGUAGE sql STABLE
    AS $$
SELECT Report_REF, PageName, PageReport_REF, PageReportStatus
  FROM ReportPageInstance WHERE ReportPageInstance_Ref = usp_getreportpageinstancefromrptpginstanceref.pageinstanceref;
$$;

CREATE OR REPLACE FUNCTION usp_updatereportpageinstance(reportpageinstanceref integer, pagename text,
                                                        pagereportref integer, pagereportstatus integer,
                                                        contextuser text)
    RETURNS void
    LANGUAGE sql VOLATILE
    AS $$
UPDATE ReportPageInstance SET PageName = replace(usp_updatereportpageinstance.pagename, '''''', ''''),
       PageReport_REF = usp_updatereportpageinstance.pagereportref,
       PageReportStatus = usp_updatereportpageinstance.pagereportstatus,
       ContextUser = replace(usp_updatereportpageinstance.contextuser, '''''', ''''), LastUpdated = getdate()
 WHERE ReportPageInstance_Ref = usp_updatereportpageinstance.reportpageinstanceref;
$$;

-- The caller passes no state: a new page instance is active (1).
CREATE OR REPLACE FUNCTION usp_insertnewpageinstance(reportref integer, pagename text, pagereportref integer,
                                                     contextuser text)
    RETURNS TABLE (return_value integer)
    LANGUAGE sql VOLATILE
    AS $$
INSERT INTO ReportPageInstance (Report_REF, PageName, PageReport_REF, PageReportStatus, ContextUser, LastUpdated)
VALUES (usp_insertnewpageinstance.reportref, replace(usp_insertnewpageinstance.pagename, '''''', ''''),
        usp_insertnewpageinstance.pagereportref, 1, replace(usp_insertnewpageinstance.contextuser, '''''', ''''),
        getdate())
RETURNING ReportPageInstance_Ref;
$$;

-- Each definition of the report with its default.
CREATE OR REPLACE FUNCTION usp_getreportdefrefsfromreportref(reportref integer)
    RETURNS TABLE (reportparameterdefinition_ref integer, parametername citext, parameterdefaultvalue citext,
                   parameterprompt citext, parametervaluetype integer)
    LANGUAGE sql STABLE
    AS $$
SELECT ReportParameterDefinition_REF, ParameterName, ParameterDefaultValue, ParameterPrompt, ParameterValueType
  FROM ReportParameterDefinition WHERE Report_REF = usp_getreportdefrefsfromreportref.reportref
 ORDER BY ParameterOrder NULLS FIRST, ReportParameterDefinition_REF;
$$;

-- The values saved for a page instance, in the order of their definitions (a value
-- whose definition is gone comes last).
CREATE OR REPLACE FUNCTION usp_getreportparameterpropsfrompageinstanceref(pageinstanceref integer)
    RETURNS TABLE (reportparameterdefinition_ref integer, rpparameteruserdefined boolean, rpparametername citext,
                   rpparametervalue citext, parameterprompt citext, rpparametervaluetype integer,
                   reportparameter_ref integer, parameterpublic boolean)
    LANGUAGE sql STABLE
    AS $$
SELECT x.ReportParameterDefinition_REF, p.ParameterUserDefined, p.ParameterName, p.ParameterValue, p.ParameterPrompt,
       p.ParameterValueType, p.ReportParameter_REF, p.ParameterPublic
  FROM XrefReportParam x
  JOIN ReportParameter p ON p.ReportParameter_REF = x.ReportParameter_REF
  LEFT JOIN ReportParameterDefinition d ON d.ReportParameterDefinition_REF = x.ReportParameterDefinition_REF
 WHERE x.ReportPageInstance_Ref = usp_getreportparameterpropsfrompageinstanceref.pageinstanceref
 ORDER BY d.ReportParameterDefinition_REF IS NULL, d.ParameterOrder NULLS FIRST,
          x.ReportParameterDefinition_REF NULLS FIRST;
$$;

CREATE OR REPLACE FUNCTION usp_getreportdefparampropsfromreportdefref(parameterdefinitionref integer)
    RETURNS TABLE (parametername citext, parameterpassname citext, parameterdefaultvalue citext,
                   parametervaluetype integer, parameterorder smallint, parameterprompt citext)
    LANGUAGE sql STABLE
    AS $$
SELECT ParameterName, ParameterPassName, ParameterDefaultValue, ParameterValueType, ParameterOrder, ParameterPrompt
  FROM ReportParameterDefinition
 WHERE ReportParameterDefinition_REF = usp_getreportdefparampropsfromreportdefref.parameterdefinitionref;
$$;

CREATE OR REPLACE FUNCTION usp_updatereportparameter(parameterref integer, parametername text, parametervalue text,
                                                     parameterprompt text, parameteruserdefined boolean,
                                                     parametervaluetype integer, parametercontextref text,
                                                     parameterpublic boolean)
    RETURNS void
    LANGUAGE sql VOLATILE
    AS $$
UPDATE ReportParameter SET ParameterName = replace(usp_updatereportparameter.parametername, '''''', ''''),
       ParameterValue = replace(usp_updatereportparameter.parametervalue, '''''', ''''),
       ParameterPrompt = replace(usp_updatereportparameter.parameterprompt, '''''', ''''),
       ParameterUserDefined = usp_updatereportparameter.parameteruserdefined,
       ParameterValueType = usp_updatereportparameter.parametervaluetype,
       ParameterContextRef = replace(usp_updatereportparameter.parametercontextref, '''''', ''''),
       ParameterPublic = usp_updatereportparameter.parameterpublic,
       LastUpdated = getdate()
 WHERE ReportParameter_REF = usp_updatereportparameter.parameterref;
$$;

CREATE OR REPLACE FUNCTION usp_insertnewreportparameter(parametername text, parametervalue text,
                                                        parameterprompt text, parameteruserdefined boolean,
                                                        parametervaluetype integer, parametercontextref text,
                                                        parameterpublic boolean)
    RETURNS TABLE (return_value integer)
    LANGUAGE sql VOLATILE
    AS $$
INSERT INTO ReportParameter (ParameterName, ParameterValue, ParameterPrompt, ParameterUserDefined,
                             ParameterValueType, ParameterContextRef, ParameterPublic, LastUpdated)
VALUES (replace(usp_insertnewreportparameter.parametername, '''''', ''''),
        replace(usp_insertnewreportparameter.parametervalue, '''''', ''''),
        replace(usp_insertnewreportparameter.parameterprompt, '''''', ''''),
        usp_insertnewreportparameter.parameteruserdefined, usp_insertnewreportparameter.parametervaluetype,
        replace(usp_insertnewreportparameter.parametercontextref, '''''', ''''),
        usp_insertnewreportparameter.parameterpublic, getdate())
RETURNING ReportParameter_REF;
$$;

-- One row per page instance and definition: the value the page instance uses for it.
CREATE OR REPLACE FUNCTION usp_updatexrefreportparamtable(reportpageinstanceref integer,
                                                          reportparameterdefref integer,
                                                          reportparameterref integer, usercontext text)
    RETURNS void
    LANGUAGE sql VOLATILE
    AS $$
INSERT INTO XrefReportParam (ReportPageInstance_Ref, ReportParameterDefinition_REF, ReportParameter_REF, UserContext)
VALUES (usp_updatexrefreportparamtable.reportpageinstanceref, usp_updatexrefreportparamtable.reportparameterdefref,
        usp_updatexrefreportparamtable.reportparameterref,
        replace(usp_updatexrefreportparamtable.usercontext, '''''', ''''))
    ON CONFLICT (ReportPageInstance_Ref, ReportParameterDefinition_REF)
    DO UPDATE SET ReportParameter_REF = excluded.ReportParameter_REF, UserContext = excluded.UserContext;
$$;
